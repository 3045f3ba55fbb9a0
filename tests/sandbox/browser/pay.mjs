// node pay.mjs CASHIER_URL SHOT_DIR [CHROMIUM]
// Opens the cashier page in headless chromium, saves what the payer sees, presses 确认付款 and waits
// for the result page to say the settlement system booked the payment. Prints the result text.
import puppeteer from 'puppeteer-core';
import path from 'node:path';

const [url, shots, executable = '/usr/bin/chromium'] = process.argv.slice(2);
const browser = await puppeteer.launch({
  executablePath: executable,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--lang=zh-CN'],
});
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 900, height: 640 });
  const opened = await page.goto(url, { waitUntil: 'load', timeout: 15000 });
  if (opened.status() !== 200) throw new Error(`cashier page answered ${opened.status()}`);
  console.log('amount: ' + await page.$eval('#amount', (e) => e.textContent));
  await page.screenshot({ path: path.join(shots, 'cashier.png') });
  await Promise.all([page.waitForNavigation({ waitUntil: 'load', timeout: 15000 }), page.click('#pay')]);
  // The result page refreshes itself while the notification is on its way.
  await page.waitForFunction(
    () => document.querySelector('#state')?.textContent.includes('已入帐'), { timeout: 20000, polling: 100 });
  console.log('state: ' + await page.$eval('#state', (e) => e.textContent));
  await page.screenshot({ path: path.join(shots, 'paid.png') });
} finally {
  await browser.close();
}
