-- Ledger rules. They run inside the statement that confirms a detail, so a booking is never half
-- written: the detail's running number and before/after balances, the account balances, the daily
-- sum and the day balance all move together or not at all.
--
-- Money arithmetic is exact in millionths: (round(a * 1000000) + round(b * 1000000)) / 1000000.0.
-- Amounts are whole millionths below 10^8 and balances stay below 10^9 (the column rules the store
-- adds, and the balance check below), so both terms are exact integers and the quotient is the
-- double nearest the exact decimal sum; balances never drift.
--
-- A detail is booked when BL_CONFIRM becomes 1 (inserted so or updated from 0/NULL). Booking sets
-- BL_LEDGER to 1. A confirmed detail with BL_LEDGER still NULL exists only between the statements of
-- a booking trigger below: every statement that confirms a detail fires that trigger, and no user
-- statement runs inside it. The detail checks let exactly that state through, which is how the
-- booking writes the ledger columns while every user statement is refused. The account balances may
-- only move to the values of the booked detail that carries the account's next running number, so
-- no statement can fake a booking.
--
-- Messages are static here (SQLite's RAISE takes a literal). Connections opened through bstore add
-- temporary triggers that fire first and name the site and the center.
--
-- Each trigger program costs its statement a frame and each of its statements cursors, so the rules
-- use few triggers with few statements; the check that guards the booking write is skipped by its
-- WHEN clause.

-- Inserted: an enabled account of its site at its center, no booking mark, and a confirmed detail
-- needs its type, date and both amounts; then a confirmed detail is booked. The checks run after the
-- row is in place, which makes no difference: a refusal rolls the whole statement back.
CREATE TRIGGER TAB_BALANCE_DETAIL_BOOK_I AFTER INSERT ON TAB_BALANCE_DETAIL
BEGIN
  SELECT CASE
    WHEN NOT EXISTS (SELECT 1 FROM TAB_BALANCE_ACCOUNT a
                     WHERE a.CENTER_NAME = NEW.CENTER_NAME AND a.SITE_NAME = NEW.SITE_NAME AND a.BL_OPEN = 1)
      THEN RAISE(ABORT, '该网点在此结算中心中不存在已启用帐号！')
    WHEN NEW.BL_LEDGER IS NOT NULL
      THEN RAISE(ABORT, '结算明细的记帐标记只能由帐务规则设置！')
    WHEN NEW.BL_CONFIRM = 1
     AND (typeof(NEW.BALANCE_CONFIRM_MONEY) NOT IN ('integer', 'real')
          OR typeof(NEW.BALANCE_CUR_MONEY) NOT IN ('integer', 'real')
          OR NEW.BALANCE_DATE IS NULL OR NEW.BALANCE_TYPE IS NULL)
      THEN RAISE(ABORT, '已确认的结算明细必须有结算类型、结算日期和两个金额！')
    WHEN NEW.BL_CONFIRM = 1
     AND EXISTS (SELECT 1 FROM TAB_BALANCE_ACCOUNT a
                 WHERE a.CENTER_NAME = NEW.CENTER_NAME AND a.SITE_NAME = NEW.SITE_NAME
                   AND (abs((round(a.CONFIRM_MONEY * 1000000) + round(NEW.BALANCE_CONFIRM_MONEY * 1000000)) / 1000000.0) >= 1000000000
                        OR abs((round(a.CUR_MONEY * 1000000) + round(NEW.BALANCE_CUR_MONEY * 1000000)) / 1000000.0) >= 1000000000))
      THEN RAISE(ABORT, '记帐后帐户余额将超出帐务允许的范围（绝对值须小于1000000000），不能记入结算明细！')
  END;
  UPDATE TAB_BALANCE_DETAIL SET
    (BALANCE_ORDER, BALANCE_PRE_CONFIRM_MONEY, BALANCE_PRE_CUR_MONEY,
     BALANCE_BACK_CONFIRM_MONEY, BALANCE_BACK_CUR_MONEY, BL_LEDGER) =
    (SELECT coalesce(a.LAST_BALANCE_ORDER, 0) + 1, a.CONFIRM_MONEY, a.CUR_MONEY,
            (round(a.CONFIRM_MONEY * 1000000) + round(NEW.BALANCE_CONFIRM_MONEY * 1000000)) / 1000000.0,
            (round(a.CUR_MONEY * 1000000) + round(NEW.BALANCE_CUR_MONEY * 1000000)) / 1000000.0, 1
     FROM TAB_BALANCE_ACCOUNT a WHERE a.CENTER_NAME = NEW.CENTER_NAME AND a.SITE_NAME = NEW.SITE_NAME)
  WHERE rowid = NEW.rowid AND NEW.BL_CONFIRM = 1;
  UPDATE TAB_BALANCE_ACCOUNT SET
    LAST_BALANCE_ORDER = coalesce(LAST_BALANCE_ORDER, 0) + 1,
    CONFIRM_MONEY = (round(CONFIRM_MONEY * 1000000) + round(NEW.BALANCE_CONFIRM_MONEY * 1000000)) / 1000000.0,
    CUR_MONEY = (round(CUR_MONEY * 1000000) + round(NEW.BALANCE_CUR_MONEY * 1000000)) / 1000000.0
  WHERE CENTER_NAME = NEW.CENTER_NAME AND SITE_NAME = NEW.SITE_NAME AND NEW.BL_CONFIRM = 1;
  INSERT INTO TAB_BALANCE_SUM (CENTER_NAME, SITE_NAME, BALANCE_DATE, BALANCE_TYPE,
                               BALANCE_CONFIRM_MONEY, BALANCE_CUR_MONEY, DETAIL_COUNT)
  SELECT NEW.CENTER_NAME, NEW.SITE_NAME, substr(NEW.BALANCE_DATE, 1, 10) || ' 00:00:00', NEW.BALANCE_TYPE,
         NEW.BALANCE_CONFIRM_MONEY, NEW.BALANCE_CUR_MONEY, 1
  WHERE NEW.BL_CONFIRM = 1
  ON CONFLICT (CENTER_NAME, SITE_NAME, BALANCE_DATE, BALANCE_TYPE) DO UPDATE SET
    BALANCE_CONFIRM_MONEY = (round(BALANCE_CONFIRM_MONEY * 1000000) + round(excluded.BALANCE_CONFIRM_MONEY * 1000000)) / 1000000.0,
    BALANCE_CUR_MONEY = (round(BALANCE_CUR_MONEY * 1000000) + round(excluded.BALANCE_CUR_MONEY * 1000000)) / 1000000.0,
    DETAIL_COUNT = DETAIL_COUNT + 1;
  INSERT INTO TAB_BALANCE_SITEDAY_MONEY (CENTER_NAME, SITE_NAME, BALANCE_DAY, BALANCE_DATE,
                                         BALANCE_CONFIRM_MONEY, BALANCE_CUR_MONEY, BALANCE_ORDER)
  SELECT d.CENTER_NAME, d.SITE_NAME, substr(d.BALANCE_DATE, 1, 10) || ' 00:00:00', d.BALANCE_DATE,
         d.BALANCE_BACK_CONFIRM_MONEY, d.BALANCE_BACK_CUR_MONEY, d.BALANCE_ORDER
  FROM TAB_BALANCE_DETAIL d WHERE d.rowid = NEW.rowid AND NEW.BL_CONFIRM = 1
  ON CONFLICT (CENTER_NAME, SITE_NAME, BALANCE_DAY) DO UPDATE SET
    BALANCE_DATE = excluded.BALANCE_DATE,
    BALANCE_CONFIRM_MONEY = excluded.BALANCE_CONFIRM_MONEY,
    BALANCE_CUR_MONEY = excluded.BALANCE_CUR_MONEY,
    BALANCE_ORDER = excluded.BALANCE_ORDER;
END;

-- Updated (only statements that set one of the columns it guards, and never the booking write,
-- see the WHEN clause):
-- * a booked detail is immutable apart from remarks, audit marks and confirmer columns;
-- * a pending detail may be changed freely, but not moved to an account that is not enabled,
--   not marked as booked by hand, and not confirmed without its type, date and amounts.
CREATE TRIGGER TAB_BALANCE_DETAIL_CHECK_U
BEFORE UPDATE OF GUID, BALANCE_DATE, BALANCE_TYPE, CENTER_NAME, SITE_NAME, BALANCE_CONFIRM_MONEY, BALANCE_CUR_MONEY,
                 BALANCE_PRE_CONFIRM_MONEY, BALANCE_PRE_CUR_MONEY, BALANCE_BACK_CONFIRM_MONEY, BALANCE_BACK_CUR_MONEY,
                 BALANCE_ORDER, BL_CONFIRM, BL_LEDGER ON TAB_BALANCE_DETAIL
WHEN OLD.BL_LEDGER IS NOT NULL OR OLD.BL_CONFIRM IS NOT 1
BEGIN
  SELECT CASE
    WHEN OLD.BL_LEDGER IS NOT NULL THEN
      CASE WHEN NEW.GUID IS NOT OLD.GUID
             OR NEW.BALANCE_DATE IS NOT OLD.BALANCE_DATE
             OR NEW.BALANCE_TYPE IS NOT OLD.BALANCE_TYPE
             OR NEW.CENTER_NAME IS NOT OLD.CENTER_NAME
             OR NEW.SITE_NAME IS NOT OLD.SITE_NAME
             OR NEW.BALANCE_CONFIRM_MONEY IS NOT OLD.BALANCE_CONFIRM_MONEY
             OR NEW.BALANCE_CUR_MONEY IS NOT OLD.BALANCE_CUR_MONEY
             OR NEW.BALANCE_PRE_CONFIRM_MONEY IS NOT OLD.BALANCE_PRE_CONFIRM_MONEY
             OR NEW.BALANCE_PRE_CUR_MONEY IS NOT OLD.BALANCE_PRE_CUR_MONEY
             OR NEW.BALANCE_BACK_CONFIRM_MONEY IS NOT OLD.BALANCE_BACK_CONFIRM_MONEY
             OR NEW.BALANCE_BACK_CUR_MONEY IS NOT OLD.BALANCE_BACK_CUR_MONEY
             OR NEW.BALANCE_ORDER IS NOT OLD.BALANCE_ORDER
             OR NEW.BL_CONFIRM IS NOT OLD.BL_CONFIRM
             OR NEW.BL_LEDGER IS NOT OLD.BL_LEDGER
        THEN RAISE(ABORT, '已确认的结算明细不能修改金额、帐户、类型、日期或确认状态，更正请另录新的明细！')
      END
    WHEN (NEW.CENTER_NAME IS NOT OLD.CENTER_NAME OR NEW.SITE_NAME IS NOT OLD.SITE_NAME OR NEW.BL_CONFIRM = 1)
     AND NOT EXISTS (SELECT 1 FROM TAB_BALANCE_ACCOUNT a
                     WHERE a.CENTER_NAME = NEW.CENTER_NAME AND a.SITE_NAME = NEW.SITE_NAME AND a.BL_OPEN = 1)
      THEN RAISE(ABORT, '该网点在此结算中心中不存在已启用帐号！')
    WHEN NEW.BL_LEDGER IS NOT NULL
      THEN RAISE(ABORT, '结算明细的记帐标记只能由帐务规则设置！')
    WHEN NEW.BL_CONFIRM = 1
     AND (typeof(NEW.BALANCE_CONFIRM_MONEY) NOT IN ('integer', 'real')
          OR typeof(NEW.BALANCE_CUR_MONEY) NOT IN ('integer', 'real')
          OR NEW.BALANCE_DATE IS NULL OR NEW.BALANCE_TYPE IS NULL)
      THEN RAISE(ABORT, '已确认的结算明细必须有结算类型、结算日期和两个金额！')
    WHEN NEW.BL_CONFIRM = 1
     AND EXISTS (SELECT 1 FROM TAB_BALANCE_ACCOUNT a
                 WHERE a.CENTER_NAME = NEW.CENTER_NAME AND a.SITE_NAME = NEW.SITE_NAME
                   AND (abs((round(a.CONFIRM_MONEY * 1000000) + round(NEW.BALANCE_CONFIRM_MONEY * 1000000)) / 1000000.0) >= 1000000000
                        OR abs((round(a.CUR_MONEY * 1000000) + round(NEW.BALANCE_CUR_MONEY * 1000000)) / 1000000.0) >= 1000000000))
      THEN RAISE(ABORT, '记帐后帐户余额将超出帐务允许的范围（绝对值须小于1000000000），不能记入结算明细！')
  END;
END;

CREATE TRIGGER TAB_BALANCE_DETAIL_FIXED_D BEFORE DELETE ON TAB_BALANCE_DETAIL
WHEN OLD.BL_CONFIRM = 1 OR OLD.BL_LEDGER IS NOT NULL
BEGIN
  SELECT RAISE(ABORT, '已确认的结算明细不能删除，更正请另录新的明细！');
END;

-- Confirming a pending detail books it; same statements as the booking of TAB_BALANCE_DETAIL_BOOK_I.
CREATE TRIGGER TAB_BALANCE_DETAIL_BOOK_U AFTER UPDATE OF BL_CONFIRM ON TAB_BALANCE_DETAIL
WHEN OLD.BL_CONFIRM IS NOT 1 AND NEW.BL_CONFIRM = 1
BEGIN
  UPDATE TAB_BALANCE_DETAIL SET
    (BALANCE_ORDER, BALANCE_PRE_CONFIRM_MONEY, BALANCE_PRE_CUR_MONEY,
     BALANCE_BACK_CONFIRM_MONEY, BALANCE_BACK_CUR_MONEY, BL_LEDGER) =
    (SELECT coalesce(a.LAST_BALANCE_ORDER, 0) + 1, a.CONFIRM_MONEY, a.CUR_MONEY,
            (round(a.CONFIRM_MONEY * 1000000) + round(NEW.BALANCE_CONFIRM_MONEY * 1000000)) / 1000000.0,
            (round(a.CUR_MONEY * 1000000) + round(NEW.BALANCE_CUR_MONEY * 1000000)) / 1000000.0, 1
     FROM TAB_BALANCE_ACCOUNT a WHERE a.CENTER_NAME = NEW.CENTER_NAME AND a.SITE_NAME = NEW.SITE_NAME)
  WHERE rowid = NEW.rowid;
  UPDATE TAB_BALANCE_ACCOUNT SET
    LAST_BALANCE_ORDER = coalesce(LAST_BALANCE_ORDER, 0) + 1,
    CONFIRM_MONEY = (round(CONFIRM_MONEY * 1000000) + round(NEW.BALANCE_CONFIRM_MONEY * 1000000)) / 1000000.0,
    CUR_MONEY = (round(CUR_MONEY * 1000000) + round(NEW.BALANCE_CUR_MONEY * 1000000)) / 1000000.0
  WHERE CENTER_NAME = NEW.CENTER_NAME AND SITE_NAME = NEW.SITE_NAME;
  INSERT INTO TAB_BALANCE_SUM (CENTER_NAME, SITE_NAME, BALANCE_DATE, BALANCE_TYPE,
                               BALANCE_CONFIRM_MONEY, BALANCE_CUR_MONEY, DETAIL_COUNT)
  VALUES (NEW.CENTER_NAME, NEW.SITE_NAME, substr(NEW.BALANCE_DATE, 1, 10) || ' 00:00:00', NEW.BALANCE_TYPE,
          NEW.BALANCE_CONFIRM_MONEY, NEW.BALANCE_CUR_MONEY, 1)
  ON CONFLICT (CENTER_NAME, SITE_NAME, BALANCE_DATE, BALANCE_TYPE) DO UPDATE SET
    BALANCE_CONFIRM_MONEY = (round(BALANCE_CONFIRM_MONEY * 1000000) + round(excluded.BALANCE_CONFIRM_MONEY * 1000000)) / 1000000.0,
    BALANCE_CUR_MONEY = (round(BALANCE_CUR_MONEY * 1000000) + round(excluded.BALANCE_CUR_MONEY * 1000000)) / 1000000.0,
    DETAIL_COUNT = DETAIL_COUNT + 1;
  INSERT INTO TAB_BALANCE_SITEDAY_MONEY (CENTER_NAME, SITE_NAME, BALANCE_DAY, BALANCE_DATE,
                                         BALANCE_CONFIRM_MONEY, BALANCE_CUR_MONEY, BALANCE_ORDER)
  SELECT d.CENTER_NAME, d.SITE_NAME, substr(d.BALANCE_DATE, 1, 10) || ' 00:00:00', d.BALANCE_DATE,
         d.BALANCE_BACK_CONFIRM_MONEY, d.BALANCE_BACK_CUR_MONEY, d.BALANCE_ORDER
  FROM TAB_BALANCE_DETAIL d WHERE d.rowid = NEW.rowid
  ON CONFLICT (CENTER_NAME, SITE_NAME, BALANCE_DAY) DO UPDATE SET
    BALANCE_DATE = excluded.BALANCE_DATE,
    BALANCE_CONFIRM_MONEY = excluded.BALANCE_CONFIRM_MONEY,
    BALANCE_CUR_MONEY = excluded.BALANCE_CUR_MONEY,
    BALANCE_ORDER = excluded.BALANCE_ORDER;
END;

-- Accounts open at zero; their balances and running number move only with a booked detail.
CREATE TRIGGER TAB_BALANCE_ACCOUNT_ZERO_I BEFORE INSERT ON TAB_BALANCE_ACCOUNT
WHEN coalesce(NEW.CONFIRM_MONEY, 1) <> 0 OR coalesce(NEW.CUR_MONEY, 1) <> 0
  OR coalesce(NEW.LAST_BALANCE_ORDER, 0) <> 0
BEGIN
  SELECT RAISE(ABORT, '新开帐户的余额必须为0，余额只能由已确认的结算明细产生！');
END;

CREATE TRIGGER TAB_BALANCE_ACCOUNT_CHECK_U
BEFORE UPDATE OF CONFIRM_MONEY, CUR_MONEY, LAST_BALANCE_ORDER, CENTER_NAME, SITE_NAME ON TAB_BALANCE_ACCOUNT
BEGIN
  SELECT CASE
    WHEN (NEW.CENTER_NAME IS NOT OLD.CENTER_NAME OR NEW.SITE_NAME IS NOT OLD.SITE_NAME)
     AND (coalesce(OLD.LAST_BALANCE_ORDER, 0) <> 0
          OR EXISTS (SELECT 1 FROM TAB_BALANCE_DETAIL d
                     WHERE d.CENTER_NAME = OLD.CENTER_NAME AND d.SITE_NAME = OLD.SITE_NAME))
      THEN RAISE(ABORT, '已有结算明细的帐户不能改名，请另开帐户！')
    WHEN (NEW.CONFIRM_MONEY IS NOT OLD.CONFIRM_MONEY OR NEW.CUR_MONEY IS NOT OLD.CUR_MONEY
          OR NEW.LAST_BALANCE_ORDER IS NOT OLD.LAST_BALANCE_ORDER)
     AND NOT (coalesce(NEW.LAST_BALANCE_ORDER, 0) = coalesce(OLD.LAST_BALANCE_ORDER, 0) + 1
              AND NEW.CENTER_NAME IS OLD.CENTER_NAME AND NEW.SITE_NAME IS OLD.SITE_NAME
              AND EXISTS (SELECT 1 FROM TAB_BALANCE_DETAIL d
                          WHERE d.CENTER_NAME = OLD.CENTER_NAME AND d.SITE_NAME = OLD.SITE_NAME
                            AND d.BALANCE_ORDER = NEW.LAST_BALANCE_ORDER AND d.BL_LEDGER = 1
                            AND d.BALANCE_PRE_CONFIRM_MONEY = OLD.CONFIRM_MONEY
                            AND d.BALANCE_PRE_CUR_MONEY = OLD.CUR_MONEY
                            AND d.BALANCE_BACK_CONFIRM_MONEY = NEW.CONFIRM_MONEY
                            AND d.BALANCE_BACK_CUR_MONEY = NEW.CUR_MONEY))
      THEN RAISE(ABORT, '帐户余额只能由已确认的结算明细改变，不能直接修改！')
  END;
END;

CREATE TRIGGER TAB_BALANCE_ACCOUNT_KEEP_D BEFORE DELETE ON TAB_BALANCE_ACCOUNT
WHEN coalesce(OLD.LAST_BALANCE_ORDER, 0) <> 0 OR OLD.CONFIRM_MONEY <> 0 OR OLD.CUR_MONEY <> 0
  OR EXISTS (SELECT 1 FROM TAB_BALANCE_DETAIL d
             WHERE d.CENTER_NAME = OLD.CENTER_NAME AND d.SITE_NAME = OLD.SITE_NAME)
BEGIN
  SELECT RAISE(ABORT, '已有结算明细的帐户不能删除，请停用该帐户！');
END;
