-- Settlement database, SQLite side.
--
-- Storage: DATE columns hold TEXT 'YYYY-MM-DD HH:MM:SS' (seconds always present), NUMBER columns hold
-- INTEGER or REAL values, VARCHAR2(n) columns hold TEXT. The translator reads these declared types.
-- Full-row inserts without a column list fill the columns in the order given here, so the column
-- order of every table is part of the contract: never insert a column in the middle of a table.
-- The ledger rules (ledger.sql) are applied together with this file.

-- Sites of the network: branches, second-level sites, distribution centers, finance centers.
CREATE TABLE TAB_SITE (
  SITE_NAME                    VARCHAR2(50) NOT NULL PRIMARY KEY,
  SITE_CODE                    VARCHAR2(20),
  SITE_NAME2                   VARCHAR2(200),
  TYPE                         VARCHAR2(30),
  TYPE_KIND                    VARCHAR2(30),
  SUPERIOR_SITE                VARCHAR2(50),
  SUPERIOR_FINANCE_CENTER      VARCHAR2(50),
  SUPERIOR_TWO_FINANCE_CENTER  VARCHAR2(50),
  AREA_NAME                    VARCHAR2(50),
  RANGE_NAME                   VARCHAR2(50),
  BL_NOT_INPUT                 NUMBER DEFAULT 0,
  BL_EXCHANGE                  NUMBER DEFAULT 0,
  MANAGER_PHONE                VARCHAR2(50),
  PRINCIPAL                    VARCHAR2(50),
  JY_PWD                       VARCHAR2(64),
  ADDRESS                      VARCHAR2(200),
  PHONE                        VARCHAR2(50),
  REMARK                       VARCHAR2(500)
);
CREATE UNIQUE INDEX TAB_SITE_U ON TAB_SITE (SITE_NAME);
CREATE INDEX TAB_SITE_I ON TAB_SITE (SITE_CODE);
CREATE INDEX TAB_SITE_I3 ON TAB_SITE (SUPERIOR_SITE);
CREATE INDEX SUPERIOR_FINANCE_CENTER ON TAB_SITE (SUPERIOR_FINANCE_CENTER);

-- Settlement accounts: one per site at each center it settles with. CONFIRM_MONEY and CUR_MONEY
-- start at zero and are moved only by the ledger rules; LAST_BALANCE_ORDER is the running number
-- of the account's last booked detail.
CREATE TABLE TAB_BALANCE_ACCOUNT (
  CENTER_NAME         VARCHAR2(50) NOT NULL,
  SITE_NAME           VARCHAR2(50) NOT NULL,
  BL_OPEN             NUMBER DEFAULT 1,
  START_DATE          DATE,
  CUR_MONEY           NUMBER NOT NULL DEFAULT 0,
  CONFIRM_MONEY       NUMBER NOT NULL DEFAULT 0,
  WATCH_MONEY         NUMBER DEFAULT 0,
  CLOSE_MONEY         NUMBER DEFAULT 0,
  BL_JUDGE_WATCH      NUMBER DEFAULT 1,
  BL_NOT_NOTICE       NUMBER DEFAULT 0,
  ABATE_TIME          DATE,
  REMARK              VARCHAR2(500),
  MODIFIER            VARCHAR2(50),
  MODIFIER_CODE       VARCHAR2(30),
  MODIFY_SITE         VARCHAR2(50),
  MODIFY_DATE         DATE,
  LAST_BALANCE_ORDER  NUMBER DEFAULT 0,
  PRIMARY KEY (CENTER_NAME, SITE_NAME)
);
CREATE UNIQUE INDEX TAB_BALANCE_ACCOUNT_P ON TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME);
CREATE INDEX TAB_BALANCE_ACCOUNT_I ON TAB_BALANCE_ACCOUNT (SITE_NAME, CENTER_NAME);

-- Accounts kept by the other settlement system; read together with TAB_BALANCE_ACCOUNT.
CREATE TABLE TAB_BALANCE_ACCOUNT1 (
  CENTER_NAME    VARCHAR2(50) NOT NULL,
  SITE_NAME      VARCHAR2(50) NOT NULL,
  BL_OPEN        NUMBER DEFAULT 1,
  START_DATE     DATE,
  CUR_MONEY      NUMBER DEFAULT 0,
  CONFIRM_MONEY  NUMBER DEFAULT 0,
  WATCH_MONEY    NUMBER DEFAULT 0,
  CLOSE_MONEY    NUMBER DEFAULT 0,
  REMARK         VARCHAR2(500),
  PRIMARY KEY (CENTER_NAME, SITE_NAME)
);

-- Accounts at centers of other systems offered as transfer targets, with their position text.
CREATE TABLE TAB_BALANCE_AT (
  CENTER_NAME  VARCHAR2(50) NOT NULL,
  SITE_NAME    VARCHAR2(50) NOT NULL,
  CENTER_POS   VARCHAR2(100),
  BL_OPEN      NUMBER DEFAULT 1,
  REMARK       VARCHAR2(500),
  PRIMARY KEY (CENTER_NAME, SITE_NAME)
);

-- Balance types: BL_INC 1 = credit (stored positive), otherwise a charge (stored negative).
CREATE TABLE TAB_BALANCE_TYPE (
  BALANCE_TYPE  VARCHAR2(50) NOT NULL PRIMARY KEY,
  SUM_NAME      VARCHAR2(50),
  SUM_NAME2     VARCHAR2(50),
  BL_INPUT      NUMBER DEFAULT 0,
  BL_INC        NUMBER DEFAULT 0,
  SORT_ORDER    NUMBER,
  REMARK        VARCHAR2(200)
);
CREATE UNIQUE INDEX TAB_BALANCE_TYPE_U ON TAB_BALANCE_TYPE (BALANCE_TYPE);
CREATE INDEX TAB_BALANCE_TYPE_P ON TAB_BALANCE_TYPE (SUM_NAME2, SUM_NAME);

-- Transfer fee types offered by the transfer voucher.
CREATE TABLE TAB_TRANS_TYPE (
  BALANCE_CODE   VARCHAR2(20) NOT NULL PRIMARY KEY,
  BALANCE_TYPE   VARCHAR2(50),
  BL_OPEN        NUMBER DEFAULT 1,
  CUR_MONEY      NUMBER DEFAULT 0,
  START_MONEY    NUMBER DEFAULT 0,
  CHARGE_FEE     NUMBER DEFAULT 0,
  MODIFIER       VARCHAR2(50),
  MODIFIER_CODE  VARCHAR2(30),
  MODIFY_SITE    VARCHAR2(50),
  MODIFY_DATE    DATE
);
CREATE UNIQUE INDEX TAB_TRANS_TYPE_P ON TAB_TRANS_TYPE (BALANCE_CODE);

-- Fixed periodic fees a center charges each of its sites.
CREATE TABLE TAB_BALANCE_FEE (
  CENTER_NAME    VARCHAR2(50) NOT NULL,
  SITE_NAME      VARCHAR2(50) NOT NULL,
  FEE1           NUMBER DEFAULT 0,
  FEE2           NUMBER DEFAULT 0,
  FEE3           NUMBER DEFAULT 0,
  FEE4           NUMBER DEFAULT 0,
  FEE5           NUMBER DEFAULT 0,
  FEE6           NUMBER DEFAULT 0,
  MODIFIER       VARCHAR2(50),
  MODIFIER_CODE  VARCHAR2(30),
  MODIFY_SITE    VARCHAR2(50),
  MODIFY_DATE    DATE,
  PRIMARY KEY (CENTER_NAME, SITE_NAME)
);

-- Settlement details. Positions 1-32 are the order of the full-row inserts of the vouchers;
-- the before/after balances, BALANCE_ORDER and BL_LEDGER of a confirmed detail are written by the
-- ledger rules only (BL_LEDGER 1 = booked).
CREATE TABLE TAB_BALANCE_DETAIL (
  GUID                        VARCHAR2(40) NOT NULL PRIMARY KEY,   -- 1
  BALANCE_DATE                DATE,                                -- 2
  BALANCE_TYPE                VARCHAR2(50),                        -- 3
  BALANCE_PRE_CUR_MONEY       NUMBER DEFAULT 0,                    -- 4
  BALANCE_PRE_CONFIRM_MONEY   NUMBER DEFAULT 0,                    -- 5
  REMARK                      VARCHAR2(1000),                      -- 6
  BILL_CODE                   VARCHAR2(50),                        -- 7
  BALANCE_CUR_MONEY           NUMBER,                              -- 8
  BALANCE_CONFIRM_MONEY       NUMBER,                              -- 9
  FINANCE_DATE                DATE,                                -- 10
  SOURCE_TYPE                 VARCHAR2(20),                        -- 11
  CENTER_NAME                 VARCHAR2(50),                        -- 12
  SITE_NAME                   VARCHAR2(50),                        -- 13
  BALANCE_BACK_CUR_MONEY      NUMBER DEFAULT 0,                    -- 14
  BALANCE_BACK_CONFIRM_MONEY  NUMBER DEFAULT 0,                    -- 15
  BALANCE_ORDER               NUMBER DEFAULT 0,                    -- 16
  BL_CONFIRM                  NUMBER DEFAULT 0,                    -- 17
  RELATIVE_SITE               VARCHAR2(50),                        -- 18
  BALANCE_MAN                 VARCHAR2(50),                        -- 19
  BALANCE_MAN_CODE            VARCHAR2(30),                        -- 20
  BALANCE_SITE                VARCHAR2(50),                        -- 21
  COMPUTER_ID                 VARCHAR2(100),                       -- 22
  CONFIRM_SITE                VARCHAR2(50),                        -- 23
  CONFIRM_MAN                 VARCHAR2(50),                        -- 24
  OPERATA_DATE                DATE,                                -- 25
  BL_CENTER                   NUMBER DEFAULT 0,                    -- 26
  BL_SITE                     NUMBER DEFAULT 0,                    -- 27
  CONFIRM_MAN_CODE            VARCHAR2(30),                        -- 28
  CENTER_DATE                 DATE,                                -- 29
  CENTER_MAN                  VARCHAR2(50),                        -- 30
  SITE_DATE                   DATE,                                -- 31
  SITE_MAN                    VARCHAR2(50),                        -- 32
  CONFIRM_COMPUTER_ID         VARCHAR2(100),                       -- 33
  BL_LEDGER                   NUMBER                               -- 34
);
CREATE INDEX TAB_BALANCE_DETAIL_I ON TAB_BALANCE_DETAIL (BILL_CODE);
CREATE INDEX TAB_BALANCE_DETAIL_I1 ON TAB_BALANCE_DETAIL (FINANCE_DATE);
CREATE INDEX TAB_BALANCE_DETAIL_I2 ON TAB_BALANCE_DETAIL (BALANCE_DATE);
CREATE INDEX TAB_BALANCE_DETAIL_I3 ON TAB_BALANCE_DETAIL (OPERATA_DATE);
-- One account's details by time (a day's last balance), and a center's details by site and time.
CREATE INDEX TAB_BALANCE_DETAIL_I4 ON TAB_BALANCE_DETAIL (CENTER_NAME, SITE_NAME, BALANCE_DATE);
-- One running number per account among booked details (BL_LEDGER is 1 or NULL, and NULLs never
-- collide); the ledger checks and verify walk it. Not partial, so the account statements that do not
-- name BL_LEDGER use it too: the balance at a chosen time (the last confirmed running number up to
-- then, probed per account), the bills' first and last balance of a period, the summary bill's
-- opening balance and the daily last balance. Site first: a center's date-range queries
-- ("BALANCE_DATE between … and CENTER_NAME = …") keep the date index.
CREATE UNIQUE INDEX TAB_BALANCE_DETAIL_ORDER
  ON TAB_BALANCE_DETAIL (SITE_NAME, CENTER_NAME, BALANCE_ORDER, BL_LEDGER);

-- Online wallet recharges waiting for the other system (same layout as the first 33 detail columns).
CREATE TABLE TAB_BALANCE_DETAIL1 (
  GUID                        VARCHAR2(40) NOT NULL PRIMARY KEY,
  BALANCE_DATE                DATE,
  BALANCE_TYPE                VARCHAR2(50),
  BALANCE_PRE_CUR_MONEY       NUMBER DEFAULT 0,
  BALANCE_PRE_CONFIRM_MONEY   NUMBER DEFAULT 0,
  REMARK                      VARCHAR2(1000),
  BILL_CODE                   VARCHAR2(50),
  BALANCE_CUR_MONEY           NUMBER,
  BALANCE_CONFIRM_MONEY       NUMBER,
  FINANCE_DATE                DATE,
  SOURCE_TYPE                 VARCHAR2(20),
  CENTER_NAME                 VARCHAR2(50),
  SITE_NAME                   VARCHAR2(50),
  BALANCE_BACK_CUR_MONEY      NUMBER DEFAULT 0,
  BALANCE_BACK_CONFIRM_MONEY  NUMBER DEFAULT 0,
  BALANCE_ORDER               NUMBER DEFAULT 0,
  BL_CONFIRM                  NUMBER DEFAULT 0,
  RELATIVE_SITE               VARCHAR2(50),
  BALANCE_MAN                 VARCHAR2(50),
  BALANCE_MAN_CODE            VARCHAR2(30),
  BALANCE_SITE                VARCHAR2(50),
  COMPUTER_ID                 VARCHAR2(100),
  CONFIRM_SITE                VARCHAR2(50),
  CONFIRM_MAN                 VARCHAR2(50),
  OPERATA_DATE                DATE,
  BL_CENTER                   NUMBER DEFAULT 0,
  BL_SITE                     NUMBER DEFAULT 0,
  CONFIRM_MAN_CODE            VARCHAR2(30),
  CENTER_DATE                 DATE,
  CENTER_MAN                  VARCHAR2(50),
  SITE_DATE                   DATE,
  SITE_MAN                    VARCHAR2(50),
  CONFIRM_COMPUTER_ID         VARCHAR2(100)
);

-- Employee-account details (contract areas); same layout, outside the site ledger.
CREATE TABLE TAB_BALANCE_DETAIL_EMP (
  GUID                        VARCHAR2(40) NOT NULL PRIMARY KEY,
  BALANCE_DATE                DATE,
  BALANCE_TYPE                VARCHAR2(50),
  BALANCE_PRE_CUR_MONEY       NUMBER DEFAULT 0,
  BALANCE_PRE_CONFIRM_MONEY   NUMBER DEFAULT 0,
  REMARK                      VARCHAR2(1000),
  BILL_CODE                   VARCHAR2(50),
  BALANCE_CUR_MONEY           NUMBER,
  BALANCE_CONFIRM_MONEY       NUMBER,
  FINANCE_DATE                DATE,
  SOURCE_TYPE                 VARCHAR2(20),
  CENTER_NAME                 VARCHAR2(50),
  SITE_NAME                   VARCHAR2(50),
  BALANCE_BACK_CUR_MONEY      NUMBER DEFAULT 0,
  BALANCE_BACK_CONFIRM_MONEY  NUMBER DEFAULT 0,
  BALANCE_ORDER               NUMBER DEFAULT 0,
  BL_CONFIRM                  NUMBER DEFAULT 0,
  RELATIVE_SITE               VARCHAR2(50),
  BALANCE_MAN                 VARCHAR2(50),
  BALANCE_MAN_CODE            VARCHAR2(30),
  BALANCE_SITE                VARCHAR2(50),
  COMPUTER_ID                 VARCHAR2(100),
  CONFIRM_SITE                VARCHAR2(50),
  CONFIRM_MAN                 VARCHAR2(50),
  OPERATA_DATE                DATE,
  BL_CENTER                   NUMBER DEFAULT 0,
  BL_SITE                     NUMBER DEFAULT 0,
  CONFIRM_MAN_CODE            VARCHAR2(30),
  CENTER_DATE                 DATE,
  CENTER_MAN                  VARCHAR2(50),
  SITE_DATE                   DATE,
  SITE_MAN                    VARCHAR2(50),
  CONFIRM_COMPUTER_ID         VARCHAR2(100)
);

-- Transfers queued for a center of another system (23 values in this order).
CREATE TABLE TAB_TRANSFER_DETAIL (
  GUID                   VARCHAR2(40) NOT NULL PRIMARY KEY,   -- 1
  BALANCE_DATE           DATE,                                -- 2
  BALANCE_TYPE           VARCHAR2(50),                        -- 3
  REMARK                 VARCHAR2(1000),                      -- 4
  BILL_CODE              VARCHAR2(50),                        -- 5
  BALANCE_CUR_MONEY      NUMBER,                              -- 6
  BALANCE_CONFIRM_MONEY  NUMBER,                              -- 7
  FINANCE_DATE           DATE,                                -- 8
  SOURCE_TYPE            VARCHAR2(20),                        -- 9
  CENTER_NAME            VARCHAR2(50),                        -- 10
  SITE_NAME              VARCHAR2(50),                        -- 11
  TRANSFER_ORDER         NUMBER,                              -- 12
  RELATIVE_SITE          VARCHAR2(50),                        -- 13
  BALANCE_MAN            VARCHAR2(50),                        -- 14
  BALANCE_MAN_CODE       VARCHAR2(30),                        -- 15
  BALANCE_SITE           VARCHAR2(50),                        -- 16
  BL_SEND                NUMBER DEFAULT 0,                    -- 17
  TRANSFER_AREA          VARCHAR2(50),                        -- 18
  TRANSFER_CODE          VARCHAR2(50),                        -- 19
  SEND_RESULT            VARCHAR2(500),                       -- 20
  CHECK_COUNT            NUMBER,                              -- 21
  SEND_DATE              DATE,                                -- 22
  TARGET_SYSTEM          VARCHAR2(100)                        -- 23
);
CREATE INDEX TAB_TRANSFER_DETAIL_I ON TAB_TRANSFER_DETAIL (BALANCE_DATE);

-- Order keys of online wallet recharges and their short forms.
CREATE TABLE TAB_TENPAY_GUID (
  GUID  VARCHAR2(40) NOT NULL PRIMARY KEY,
  ID    VARCHAR2(40)
);
CREATE INDEX TAB_TENPAY_GUID_I ON TAB_TENPAY_GUID (ID);

-- Bank card recharge orders.
CREATE TABLE TAB_UNIONPAY_TRADE (
  GUID        VARCHAR2(40) NOT NULL PRIMARY KEY,
  ORDERID     VARCHAR2(30),
  TXNTIME     DATE,
  FINE_MONEY  NUMBER,
  PAYTIMEOUT  DATE,
  STATUS      NUMBER DEFAULT 0,
  PAY_DATE    DATE
);

-- Minimum recharge amounts per center and payment type.
CREATE TABLE TAB_CFT_LOWMONEY (
  CENTER_NAME  VARCHAR2(50) NOT NULL,
  TYPE         VARCHAR2(30) NOT NULL,
  MIN_MONEY    NUMBER DEFAULT 0,
  PRIMARY KEY (CENTER_NAME, TYPE)
);
CREATE UNIQUE INDEX TAB_CFT_LOWMONEY_P ON TAB_CFT_LOWMONEY (CENTER_NAME, TYPE);

-- Employees and their logins; PASSWORD_HASH holds 'pbkdf2-sha256$iterations$salthex$hashhex'.
CREATE TABLE TAB_EMPLOYEE (
  EMPLOYEE_CODE  VARCHAR2(30) NOT NULL PRIMARY KEY,
  EMPLOYEE_NAME  VARCHAR2(50),
  OWNER_SITE     VARCHAR2(50),
  EMPLOYEE_TYPE  VARCHAR2(30),
  USER_TYPE      VARCHAR2(10),
  PASSWORD_HASH  VARCHAR2(200),
  BL_OPEN        NUMBER DEFAULT 1,
  PHONE          VARCHAR2(50),
  REMARK         VARCHAR2(200),
  -- May administer the employee logins through the server.
  BL_ADMIN       NUMBER DEFAULT 0,
  -- Set when an administrator gave the password; the next login must choose a new one.
  BL_CHANGE_PASSWORD NUMBER DEFAULT 0
);
CREATE INDEX TAB_EMPLOYEE_U ON TAB_EMPLOYEE (OWNER_SITE, EMPLOYEE_NAME);

-- Waybills.
CREATE TABLE TAB_BILL (
  BILL_CODE            VARCHAR2(50) NOT NULL PRIMARY KEY,
  SEND_SITE            VARCHAR2(50),
  SEND_DATE            DATE,
  SEND_MAN             VARCHAR2(50),
  CUSTOMER_NAME        VARCHAR2(100),
  CUSTOMER_CODE        VARCHAR2(30),
  DISPATCH_SITE        VARCHAR2(50),
  SERVICMODE           VARCHAR2(10),
  PAYMENT_TYPE         VARCHAR2(30),
  DISPATCH_MODE        VARCHAR2(30),
  QUOTATION_TYPE       VARCHAR2(30),
  SOON_PIECE_TYPE      VARCHAR2(30),
  PIECE_NUMBER         NUMBER,
  FEE_WEIGHT           NUMBER,
  CUBE                 NUMBER,
  VOLUME_WEIGHT        NUMBER,
  SETTLEMENT_WEIGHT    NUMBER,
  SUPPORTVALUE         NUMBER,
  NEWUNITPRICE         NUMBER,
  NEWUNITPRICE_REMARK  VARCHAR2(200),
  BL_GOUPSTAIRS_FEE    NUMBER DEFAULT 0,
  BL_WAREHOUSE         NUMBER DEFAULT 0,
  BL_CHECK_FEE         NUMBER DEFAULT 0,
  FREIGHT              NUMBER,
  INSURANCE            NUMBER,
  GOUPSTAIRS_FEE       NUMBER,
  WAREHOUSE_CUSTOM     NUMBER,
  CENTER_DISTILL       NUMBER,
  RE_TOPAYMENT         NUMBER,
  CHECK_FEE            NUMBER,
  DOCUMENT_FEE         NUMBER,
  FUEL_FEE             NUMBER,
  OTHER_FEE            NUMBER,
  FAVORABLE_FEE        NUMBER,
  SEND_GOODS_FEE       NUMBER,
  CUSTOMER_FEE         NUMBER,
  TOPAYMENT            NUMBER,
  REMARK               VARCHAR2(500),
  SCAN_SITE            VARCHAR2(50)
);
CREATE UNIQUE INDEX TAB_BILL_P ON TAB_BILL (BILL_CODE);
CREATE INDEX TAB_BILL_SCAN_SITE ON TAB_BILL (SCAN_SITE);
-- The send-date hint name TAB_BILL_L is taken by the waybill line table (SQLite shares one name
-- space between tables and indexes), so this index carries its column's name.
CREATE INDEX TAB_BILL_SEND_DATE ON TAB_BILL (SEND_DATE);

-- Deleted waybills (same columns as TAB_BILL, plus when they were deleted).
CREATE TABLE TAB_BILL_DEL (
  BILL_CODE            VARCHAR2(50) NOT NULL PRIMARY KEY,
  SEND_SITE            VARCHAR2(50),
  SEND_DATE            DATE,
  SEND_MAN             VARCHAR2(50),
  CUSTOMER_NAME        VARCHAR2(100),
  CUSTOMER_CODE        VARCHAR2(30),
  DISPATCH_SITE        VARCHAR2(50),
  SERVICMODE           VARCHAR2(10),
  PAYMENT_TYPE         VARCHAR2(30),
  DISPATCH_MODE        VARCHAR2(30),
  QUOTATION_TYPE       VARCHAR2(30),
  SOON_PIECE_TYPE      VARCHAR2(30),
  PIECE_NUMBER         NUMBER,
  FEE_WEIGHT           NUMBER,
  CUBE                 NUMBER,
  VOLUME_WEIGHT        NUMBER,
  SETTLEMENT_WEIGHT    NUMBER,
  SUPPORTVALUE         NUMBER,
  NEWUNITPRICE         NUMBER,
  NEWUNITPRICE_REMARK  VARCHAR2(200),
  BL_GOUPSTAIRS_FEE    NUMBER DEFAULT 0,
  BL_WAREHOUSE         NUMBER DEFAULT 0,
  BL_CHECK_FEE         NUMBER DEFAULT 0,
  FREIGHT              NUMBER,
  INSURANCE            NUMBER,
  GOUPSTAIRS_FEE       NUMBER,
  WAREHOUSE_CUSTOM     NUMBER,
  CENTER_DISTILL       NUMBER,
  RE_TOPAYMENT         NUMBER,
  CHECK_FEE            NUMBER,
  DOCUMENT_FEE         NUMBER,
  FUEL_FEE             NUMBER,
  OTHER_FEE            NUMBER,
  FAVORABLE_FEE        NUMBER,
  SEND_GOODS_FEE       NUMBER,
  CUSTOMER_FEE         NUMBER,
  TOPAYMENT            NUMBER,
  REMARK               VARCHAR2(500),
  DELETE_DATE          DATE
);

-- Waybill line: the waybills by sending date and route, kept for the business report.
CREATE TABLE TAB_BILL_L (
  BILL_CODE      VARCHAR2(50) NOT NULL PRIMARY KEY,
  SEND_SITE      VARCHAR2(50),
  SEND_DATE      DATE,
  DISPATCH_SITE  VARCHAR2(50),
  SERVICMODE     VARCHAR2(10),
  PIECE_NUMBER   NUMBER,
  FEE_WEIGHT     NUMBER
);
CREATE INDEX TAB_BILL_L_I ON TAB_BILL_L (SEND_DATE);

-- Per-center waybill ledger with the network fees booked on each waybill.
CREATE TABLE TAB_ACCOUNT_LIST (
  BILL_CODE             VARCHAR2(50) NOT NULL,
  SCAN_SITE             VARCHAR2(50) NOT NULL,
  SERVICMODE            VARCHAR2(10),
  DESTINATION           VARCHAR2(50),
  DISPATCH_SITE         VARCHAR2(50),
  PIECE_NUMBER          NUMBER,
  SETTLEMENT_WEIGHT     NUMBER,
  CLASS                 VARCHAR2(30),
  GOODS_TYPE            VARCHAR2(30),
  SOON_PIECE_TYPE       VARCHAR2(30),
  TRANSFER_FEE          NUMBER,
  PAY_DISPATCH_FEE      NUMBER,
  REC_TOPAYMENT_CHARGE  NUMBER,
  PAY_TOPAYMENT_CHARGE  NUMBER,
  WAREHOUSE_FEE_REC     NUMBER,
  OTHER_COME_FEE        NUMBER,
  GOUPSTAIRS_FEE_REC    NUMBER,
  FUEL_FEE              NUMBER,
  BIG_GOODS_DISP_FEE    NUMBER,
  PRIMARY KEY (BILL_CODE, SCAN_SITE)
);
CREATE INDEX TAB_ACCOUNT_LIST_I3 ON TAB_ACCOUNT_LIST (BILL_CODE);

CREATE TABLE TAB_SERVICMODE (
  SERVIC_CODE  VARCHAR2(10) NOT NULL PRIMARY KEY,
  SERVIC_NAME  VARCHAR2(50)
);

CREATE TABLE TAB_PAY_MODE (
  MODE_CODE  VARCHAR2(10) NOT NULL PRIMARY KEY,
  MODE_NAME  VARCHAR2(50)
);

-- Customers of the network, listed by the customer look-up a page at a time by name or code.
-- CUSTOMER_NAME_KEY and CUSTOMER_CODE_KEY are sort keys in the text order (the first GBK bytes,
-- ora_gbk_key), kept by the triggers below: the look-up's pages come from an index, not a sort.
CREATE TABLE TAB_CUSTOMER (
  CUSTOMER_CODE  VARCHAR2(30) NOT NULL PRIMARY KEY,
  CUSTOMER_NAME  VARCHAR2(100),
  OWNER_SITE     VARCHAR2(50),
  CUSTOMER_NAME_KEY  NUMBER,
  CUSTOMER_CODE_KEY  NUMBER
);
CREATE INDEX TAB_CUSTOMER_N ON TAB_CUSTOMER (CUSTOMER_NAME);
CREATE INDEX TAB_CUSTOMER_S ON TAB_CUSTOMER (OWNER_SITE, CUSTOMER_NAME);
CREATE INDEX TAB_CUSTOMER_NK ON TAB_CUSTOMER (CUSTOMER_NAME_KEY);
CREATE INDEX TAB_CUSTOMER_CK ON TAB_CUSTOMER (CUSTOMER_CODE_KEY);
CREATE INDEX TAB_CUSTOMER_SK ON TAB_CUSTOMER (OWNER_SITE, CUSTOMER_NAME_KEY);
-- Any write that leaves a key out of step puts it right (the trigger's own update then leaves it
-- alone, recursive triggers being on).
CREATE TRIGGER TAB_CUSTOMER_KEY_I AFTER INSERT ON TAB_CUSTOMER
  WHEN NEW.CUSTOMER_NAME_KEY IS NOT ora_gbk_key(NEW.CUSTOMER_NAME)
    OR NEW.CUSTOMER_CODE_KEY IS NOT ora_gbk_key(NEW.CUSTOMER_CODE) BEGIN
  UPDATE TAB_CUSTOMER SET CUSTOMER_NAME_KEY = ora_gbk_key(NEW.CUSTOMER_NAME),
    CUSTOMER_CODE_KEY = ora_gbk_key(NEW.CUSTOMER_CODE) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER TAB_CUSTOMER_KEY_U AFTER UPDATE ON TAB_CUSTOMER
  WHEN NEW.CUSTOMER_NAME_KEY IS NOT ora_gbk_key(NEW.CUSTOMER_NAME)
    OR NEW.CUSTOMER_CODE_KEY IS NOT ora_gbk_key(NEW.CUSTOMER_CODE) BEGIN
  UPDATE TAB_CUSTOMER SET CUSTOMER_NAME_KEY = ora_gbk_key(NEW.CUSTOMER_NAME),
    CUSTOMER_CODE_KEY = ora_gbk_key(NEW.CUSTOMER_CODE) WHERE rowid = NEW.rowid;
END;

-- Arrival scans with the fees owed by the previous station; BL_BALANCE_ID 1 = settled under LISTING_CODE.
CREATE TABLE TAB_SCAN_COME (
  BILL_CODE                 VARCHAR2(50),
  SUB_BILL_CODE             VARCHAR2(50),
  OWNER_BAG_NO              VARCHAR2(50),
  SCAN_TYPE                 VARCHAR2(30),
  SCAN_SITE                 VARCHAR2(50),
  SCAN_DATE                 DATE,
  SCAN_MAN                  VARCHAR2(50),
  SCAN_MAN_CODE             VARCHAR2(30),
  REGISTER_DATE             DATE,
  DISPATCH_OR_SEND_MAN      VARCHAR2(50),
  SEND_SITE                 VARCHAR2(50),
  PRE_OR_NEXT_STATION       VARCHAR2(50),
  DISPATCH_SITE             VARCHAR2(50),
  PIECE                     NUMBER,
  WEIGHT                    NUMBER,
  CLASS                     VARCHAR2(30),
  GOODS_TYPE                VARCHAR2(30),
  FAST_TYPE                 VARCHAR2(30),
  TRANSFER_OR_DISPATCH_FEE  NUMBER,
  OTHER_FEE                 NUMBER,
  NET_MANAGE_FEE            NUMBER,
  REMARK                    VARCHAR2(500),
  BL_BALANCE_ID             NUMBER DEFAULT 0,
  LISTING_CODE              VARCHAR2(20),
  GUID                      VARCHAR2(40) NOT NULL PRIMARY KEY DEFAULT (upper(hex(randomblob(16))))
);
CREATE INDEX TAB_SCAN_COME_I ON TAB_SCAN_COME (BILL_CODE);
CREATE INDEX TAB_SCAN_COME_I3 ON TAB_SCAN_COME (SCAN_DATE, SCAN_SITE);
-- The fee audit's statements of one station: its records at the scan site within the window.
CREATE INDEX TAB_SCAN_COME_I4 ON TAB_SCAN_COME (SCAN_SITE, PRE_OR_NEXT_STATION, SCAN_DATE);

-- Monthly balance snapshots (08:59:59 on the first day of each month).
CREATE TABLE TAB_BALANCE_TIME_SITE (
  SELECT_TIME       DATE NOT NULL,
  CENTER_NAME       VARCHAR2(50) NOT NULL,
  SITE_NAME         VARCHAR2(50) NOT NULL,
  BALANCE_TIME      NUMBER,
  BALANCE_CUR_TIME  NUMBER,
  PRIMARY KEY (SELECT_TIME, CENTER_NAME, SITE_NAME)
);

-- Confirmed amounts per center, site, day ('YYYY-MM-DD 00:00:00') and type; kept by the ledger.
-- Keyed by its primary key alone (no rowid): a booking's upsert writes one b-tree, not two.
CREATE TABLE TAB_BALANCE_SUM (
  CENTER_NAME            VARCHAR2(50) NOT NULL,
  SITE_NAME              VARCHAR2(50) NOT NULL,
  BALANCE_DATE           DATE NOT NULL,
  BALANCE_TYPE           VARCHAR2(50) NOT NULL,
  BALANCE_CONFIRM_MONEY  NUMBER DEFAULT 0,
  BALANCE_CUR_MONEY      NUMBER DEFAULT 0,
  DETAIL_COUNT           NUMBER DEFAULT 0,
  PRIMARY KEY (CENTER_NAME, SITE_NAME, BALANCE_DATE, BALANCE_TYPE)
) WITHOUT ROWID;
CREATE INDEX TAB_BALANCE_SUM_P ON TAB_BALANCE_SUM (BALANCE_DATE, CENTER_NAME, SITE_NAME);

-- Per account and day with confirmed details: the time of the day's last booked detail and the
-- balances after it; kept by the ledger.
CREATE TABLE TAB_BALANCE_SITEDAY_MONEY (
  CENTER_NAME            VARCHAR2(50) NOT NULL,
  SITE_NAME              VARCHAR2(50) NOT NULL,
  BALANCE_DAY            DATE NOT NULL,
  BALANCE_DATE           DATE,
  BALANCE_CONFIRM_MONEY  NUMBER,
  BALANCE_CUR_MONEY      NUMBER,
  BALANCE_ORDER          NUMBER,
  PRIMARY KEY (CENTER_NAME, SITE_NAME, BALANCE_DAY)
) WITHOUT ROWID;
CREATE INDEX TAB_BALANCE_SITEDAY_MONEY_I ON TAB_BALANCE_SITEDAY_MONEY (SITE_NAME, CENTER_NAME, BALANCE_DAY);

-- Database sequences; nextval increments VALUE in the statement's transaction.
CREATE TABLE ORA_SEQUENCES (
  NAME   TEXT PRIMARY KEY,
  VALUE  INTEGER NOT NULL
);
INSERT INTO ORA_SEQUENCES (NAME, VALUE) VALUES ('TRANSFER_ORDER', 0);

-- Payment accounts of sites and centers at the online payment services (the host's
-- "SiteAccount" data set): the merchant account name and its validation key per payment type.
CREATE TABLE TAB_SITE_ACCOUNT (
  SITE_NAME      VARCHAR2(50) NOT NULL,
  PAYMENT_TYPE   VARCHAR2(30) NOT NULL,
  ACCOUNT_NAME   VARCHAR2(100),
  VALIDATE_CODE  VARCHAR2(100),
  REMARK         VARCHAR2(200),
  PRIMARY KEY (SITE_NAME, PAYMENT_TYPE)
);

-- Settings of this database, written by balance-db only. TEXT_ORDER: 'GBK' (default, the byte order
-- of the text in GBK, as clerks expect Chinese names sorted) or 'CODEPOINT' (a database created as UTF-8).
CREATE TABLE BALANCE_SETTINGS (
  NAME   VARCHAR2(30) NOT NULL PRIMARY KEY,
  VALUE  VARCHAR2(100)
);
INSERT INTO BALANCE_SETTINGS (NAME, VALUE) VALUES ('TEXT_ORDER', 'GBK');

-- The planner's picture of a working database until ANALYZE measures this one: without it SQLite
-- guesses, and for a day's last balance it walks an account's whole running order (14 s instead
-- of 0.5 s for a month's reconciliation at a finance center of the full-size demo).
ANALYZE TAB_BALANCE_DETAIL;
DELETE FROM sqlite_stat1 WHERE tbl = 'TAB_BALANCE_DETAIL';
INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES
  ('TAB_BALANCE_DETAIL', 'sqlite_autoindex_TAB_BALANCE_DETAIL_1', '2000000 1'),
  ('TAB_BALANCE_DETAIL', 'TAB_BALANCE_DETAIL_I', '2000000 20'),
  ('TAB_BALANCE_DETAIL', 'TAB_BALANCE_DETAIL_I1', '2000000 2'),
  ('TAB_BALANCE_DETAIL', 'TAB_BALANCE_DETAIL_I2', '2000000 2'),
  ('TAB_BALANCE_DETAIL', 'TAB_BALANCE_DETAIL_I3', '2000000 4'),
  ('TAB_BALANCE_DETAIL', 'TAB_BALANCE_DETAIL_I4', '2000000 20000 700 2'),
  ('TAB_BALANCE_DETAIL', 'TAB_BALANCE_DETAIL_ORDER', '2000000 700 700 1 1');
ANALYZE sqlite_schema;

-- The schema version this text makes (balance-db upgrade moves an older database to it). A database
-- from before versions were recorded holds 0 here and is version 1.
PRAGMA user_version = 4;
