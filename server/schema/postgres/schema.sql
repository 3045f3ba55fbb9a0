-- Settlement database, PostgreSQL side: the tables of ../schema.sql, column for column.
--
-- Storage: DATE is timestamp(0), NUMBER is numeric (exact money), VARCHAR2(n) is varchar(n); names
-- are the upper-case names of the SQLite file, quoted, as the translator prints them. Full-row
-- inserts without a column list fill the columns in the order given here, which is the order of
-- the SQLite file: a test compares both catalogues. VARCHAR2 lengths count GBK units (a Chinese
-- character is two); the column rules of ledger.sql check them, varchar(n) only caps characters.
-- Run in one transaction after the ora runtime (sql/postgres/runtime.sql), in the schema that is
-- first on the search_path, followed by ledger.sql.

CREATE TABLE "TAB_SITE" (
  "SITE_NAME"                    varchar(50) NOT NULL PRIMARY KEY,
  "SITE_CODE"                    varchar(20),
  "SITE_NAME2"                   varchar(200),
  "TYPE"                         varchar(30),
  "TYPE_KIND"                    varchar(30),
  "SUPERIOR_SITE"                varchar(50),
  "SUPERIOR_FINANCE_CENTER"      varchar(50),
  "SUPERIOR_TWO_FINANCE_CENTER"  varchar(50),
  "AREA_NAME"                    varchar(50),
  "RANGE_NAME"                   varchar(50),
  "BL_NOT_INPUT"                 numeric DEFAULT 0,
  "BL_EXCHANGE"                  numeric DEFAULT 0,
  "MANAGER_PHONE"                varchar(50),
  "PRINCIPAL"                    varchar(50),
  "JY_PWD"                       varchar(64),
  "ADDRESS"                      varchar(200),
  "PHONE"                        varchar(50),
  "REMARK"                       varchar(500)
);
CREATE UNIQUE INDEX "TAB_SITE_U" ON "TAB_SITE" ("SITE_NAME");
CREATE INDEX "TAB_SITE_I" ON "TAB_SITE" ("SITE_CODE");
CREATE INDEX "TAB_SITE_I3" ON "TAB_SITE" ("SUPERIOR_SITE");
CREATE INDEX "SUPERIOR_FINANCE_CENTER" ON "TAB_SITE" ("SUPERIOR_FINANCE_CENTER");

-- Settlement accounts: one per site at each center it settles with. CONFIRM_MONEY and CUR_MONEY
-- start at zero and are moved only by the ledger rules; LAST_BALANCE_ORDER is the running number
-- of the account's last booked detail.
CREATE TABLE "TAB_BALANCE_ACCOUNT" (
  "CENTER_NAME"         varchar(50) NOT NULL,
  "SITE_NAME"           varchar(50) NOT NULL,
  "BL_OPEN"             numeric DEFAULT 1,
  "START_DATE"          timestamp(0),
  "CUR_MONEY"           numeric NOT NULL DEFAULT 0,
  "CONFIRM_MONEY"       numeric NOT NULL DEFAULT 0,
  "WATCH_MONEY"         numeric DEFAULT 0,
  "CLOSE_MONEY"         numeric DEFAULT 0,
  "BL_JUDGE_WATCH"      numeric DEFAULT 1,
  "BL_NOT_NOTICE"       numeric DEFAULT 0,
  "ABATE_TIME"          timestamp(0),
  "REMARK"              varchar(500),
  "MODIFIER"            varchar(50),
  "MODIFIER_CODE"       varchar(30),
  "MODIFY_SITE"         varchar(50),
  "MODIFY_DATE"         timestamp(0),
  "LAST_BALANCE_ORDER"  numeric DEFAULT 0,
  PRIMARY KEY ("CENTER_NAME", "SITE_NAME")
);
CREATE UNIQUE INDEX "TAB_BALANCE_ACCOUNT_P" ON "TAB_BALANCE_ACCOUNT" ("CENTER_NAME", "SITE_NAME");
CREATE INDEX "TAB_BALANCE_ACCOUNT_I" ON "TAB_BALANCE_ACCOUNT" ("SITE_NAME", "CENTER_NAME");

-- Accounts kept by the other settlement system; read together with TAB_BALANCE_ACCOUNT.
CREATE TABLE "TAB_BALANCE_ACCOUNT1" (
  "CENTER_NAME"    varchar(50) NOT NULL,
  "SITE_NAME"      varchar(50) NOT NULL,
  "BL_OPEN"        numeric DEFAULT 1,
  "START_DATE"     timestamp(0),
  "CUR_MONEY"      numeric DEFAULT 0,
  "CONFIRM_MONEY"  numeric DEFAULT 0,
  "WATCH_MONEY"    numeric DEFAULT 0,
  "CLOSE_MONEY"    numeric DEFAULT 0,
  "REMARK"         varchar(500),
  PRIMARY KEY ("CENTER_NAME", "SITE_NAME")
);

-- Accounts at centers of other systems offered as transfer targets, with their position text.
CREATE TABLE "TAB_BALANCE_AT" (
  "CENTER_NAME"  varchar(50) NOT NULL,
  "SITE_NAME"    varchar(50) NOT NULL,
  "CENTER_POS"   varchar(100),
  "BL_OPEN"      numeric DEFAULT 1,
  "REMARK"       varchar(500),
  PRIMARY KEY ("CENTER_NAME", "SITE_NAME")
);

-- Balance types: BL_INC 1 = credit (stored positive), otherwise a charge (stored negative).
CREATE TABLE "TAB_BALANCE_TYPE" (
  "BALANCE_TYPE"  varchar(50) NOT NULL PRIMARY KEY,
  "SUM_NAME"      varchar(50),
  "SUM_NAME2"     varchar(50),
  "BL_INPUT"      numeric DEFAULT 0,
  "BL_INC"        numeric DEFAULT 0,
  "SORT_ORDER"    numeric,
  "REMARK"        varchar(200)
);
CREATE UNIQUE INDEX "TAB_BALANCE_TYPE_U" ON "TAB_BALANCE_TYPE" ("BALANCE_TYPE");
CREATE INDEX "TAB_BALANCE_TYPE_P" ON "TAB_BALANCE_TYPE" ("SUM_NAME2", "SUM_NAME");

-- Transfer fee types offered by the transfer voucher.
CREATE TABLE "TAB_TRANS_TYPE" (
  "BALANCE_CODE"   varchar(20) NOT NULL PRIMARY KEY,
  "BALANCE_TYPE"   varchar(50),
  "BL_OPEN"        numeric DEFAULT 1,
  "CUR_MONEY"      numeric DEFAULT 0,
  "START_MONEY"    numeric DEFAULT 0,
  "CHARGE_FEE"     numeric DEFAULT 0,
  "MODIFIER"       varchar(50),
  "MODIFIER_CODE"  varchar(30),
  "MODIFY_SITE"    varchar(50),
  "MODIFY_DATE"    timestamp(0)
);
CREATE UNIQUE INDEX "TAB_TRANS_TYPE_P" ON "TAB_TRANS_TYPE" ("BALANCE_CODE");

-- Fixed periodic fees a center charges each of its sites.
CREATE TABLE "TAB_BALANCE_FEE" (
  "CENTER_NAME"    varchar(50) NOT NULL,
  "SITE_NAME"      varchar(50) NOT NULL,
  "FEE1"           numeric DEFAULT 0,
  "FEE2"           numeric DEFAULT 0,
  "FEE3"           numeric DEFAULT 0,
  "FEE4"           numeric DEFAULT 0,
  "FEE5"           numeric DEFAULT 0,
  "FEE6"           numeric DEFAULT 0,
  "MODIFIER"       varchar(50),
  "MODIFIER_CODE"  varchar(30),
  "MODIFY_SITE"    varchar(50),
  "MODIFY_DATE"    timestamp(0),
  PRIMARY KEY ("CENTER_NAME", "SITE_NAME")
);

-- Settlement details. Positions 1-32 are the order of the full-row inserts of the vouchers;
-- the before/after balances, BALANCE_ORDER and BL_LEDGER of a confirmed detail are written by the
-- ledger rules only (BL_LEDGER 1 = booked).
CREATE TABLE "TAB_BALANCE_DETAIL" (
  "GUID"                        varchar(40) NOT NULL PRIMARY KEY,   -- 1
  "BALANCE_DATE"                timestamp(0),                       -- 2
  "BALANCE_TYPE"                varchar(50),                        -- 3
  "BALANCE_PRE_CUR_MONEY"       numeric DEFAULT 0,                  -- 4
  "BALANCE_PRE_CONFIRM_MONEY"   numeric DEFAULT 0,                  -- 5
  "REMARK"                      varchar(1000),                      -- 6
  "BILL_CODE"                   varchar(50),                        -- 7
  "BALANCE_CUR_MONEY"           numeric,                            -- 8
  "BALANCE_CONFIRM_MONEY"       numeric,                            -- 9
  "FINANCE_DATE"                timestamp(0),                       -- 10
  "SOURCE_TYPE"                 varchar(20),                        -- 11
  "CENTER_NAME"                 varchar(50),                        -- 12
  "SITE_NAME"                   varchar(50),                        -- 13
  "BALANCE_BACK_CUR_MONEY"      numeric DEFAULT 0,                  -- 14
  "BALANCE_BACK_CONFIRM_MONEY"  numeric DEFAULT 0,                  -- 15
  "BALANCE_ORDER"               numeric DEFAULT 0,                  -- 16
  "BL_CONFIRM"                  numeric DEFAULT 0,                  -- 17
  "RELATIVE_SITE"               varchar(50),                        -- 18
  "BALANCE_MAN"                 varchar(50),                        -- 19
  "BALANCE_MAN_CODE"            varchar(30),                        -- 20
  "BALANCE_SITE"                varchar(50),                        -- 21
  "COMPUTER_ID"                 varchar(100),                       -- 22
  "CONFIRM_SITE"                varchar(50),                        -- 23
  "CONFIRM_MAN"                 varchar(50),                        -- 24
  "OPERATA_DATE"                timestamp(0),                       -- 25
  "BL_CENTER"                   numeric DEFAULT 0,                  -- 26
  "BL_SITE"                     numeric DEFAULT 0,                  -- 27
  "CONFIRM_MAN_CODE"            varchar(30),                        -- 28
  "CENTER_DATE"                 timestamp(0),                       -- 29
  "CENTER_MAN"                  varchar(50),                        -- 30
  "SITE_DATE"                   timestamp(0),                       -- 31
  "SITE_MAN"                    varchar(50),                        -- 32
  "CONFIRM_COMPUTER_ID"         varchar(100),                       -- 33
  "BL_LEDGER"                   numeric                             -- 34
);
CREATE INDEX "TAB_BALANCE_DETAIL_I" ON "TAB_BALANCE_DETAIL" ("BILL_CODE");
CREATE INDEX "TAB_BALANCE_DETAIL_I1" ON "TAB_BALANCE_DETAIL" ("FINANCE_DATE");
CREATE INDEX "TAB_BALANCE_DETAIL_I2" ON "TAB_BALANCE_DETAIL" ("BALANCE_DATE");
CREATE INDEX "TAB_BALANCE_DETAIL_I3" ON "TAB_BALANCE_DETAIL" ("OPERATA_DATE");
CREATE INDEX "TAB_BALANCE_DETAIL_I4" ON "TAB_BALANCE_DETAIL" ("CENTER_NAME", "SITE_NAME", "BALANCE_DATE");
-- One running number per account among booked details (BL_LEDGER is 1 or NULL, and NULLs never
-- collide); the ledger checks and verify walk it. Not partial, so the account statements that do not
-- name BL_LEDGER use it too: the balance at a chosen time (the last confirmed running number up to
-- then, probed per account), the bills' first and last balance of a period, the summary bill's
-- opening balance and the daily last balance. Site first: a center's date-range queries
-- ("BALANCE_DATE between … and CENTER_NAME = …") keep the date index.
CREATE UNIQUE INDEX "TAB_BALANCE_DETAIL_ORDER"
  ON "TAB_BALANCE_DETAIL" ("SITE_NAME", "CENTER_NAME", "BALANCE_ORDER", "BL_LEDGER");

-- Online wallet recharges waiting for the other system (same layout as the first 33 detail columns).
CREATE TABLE "TAB_BALANCE_DETAIL1" (
  "GUID"                        varchar(40) NOT NULL PRIMARY KEY,
  "BALANCE_DATE"                timestamp(0),
  "BALANCE_TYPE"                varchar(50),
  "BALANCE_PRE_CUR_MONEY"       numeric DEFAULT 0,
  "BALANCE_PRE_CONFIRM_MONEY"   numeric DEFAULT 0,
  "REMARK"                      varchar(1000),
  "BILL_CODE"                   varchar(50),
  "BALANCE_CUR_MONEY"           numeric,
  "BALANCE_CONFIRM_MONEY"       numeric,
  "FINANCE_DATE"                timestamp(0),
  "SOURCE_TYPE"                 varchar(20),
  "CENTER_NAME"                 varchar(50),
  "SITE_NAME"                   varchar(50),
  "BALANCE_BACK_CUR_MONEY"      numeric DEFAULT 0,
  "BALANCE_BACK_CONFIRM_MONEY"  numeric DEFAULT 0,
  "BALANCE_ORDER"               numeric DEFAULT 0,
  "BL_CONFIRM"                  numeric DEFAULT 0,
  "RELATIVE_SITE"               varchar(50),
  "BALANCE_MAN"                 varchar(50),
  "BALANCE_MAN_CODE"            varchar(30),
  "BALANCE_SITE"                varchar(50),
  "COMPUTER_ID"                 varchar(100),
  "CONFIRM_SITE"                varchar(50),
  "CONFIRM_MAN"                 varchar(50),
  "OPERATA_DATE"                timestamp(0),
  "BL_CENTER"                   numeric DEFAULT 0,
  "BL_SITE"                     numeric DEFAULT 0,
  "CONFIRM_MAN_CODE"            varchar(30),
  "CENTER_DATE"                 timestamp(0),
  "CENTER_MAN"                  varchar(50),
  "SITE_DATE"                   timestamp(0),
  "SITE_MAN"                    varchar(50),
  "CONFIRM_COMPUTER_ID"         varchar(100)
);

-- Employee-account details (contract areas); same layout, outside the site ledger.
CREATE TABLE "TAB_BALANCE_DETAIL_EMP" (
  "GUID"                        varchar(40) NOT NULL PRIMARY KEY,
  "BALANCE_DATE"                timestamp(0),
  "BALANCE_TYPE"                varchar(50),
  "BALANCE_PRE_CUR_MONEY"       numeric DEFAULT 0,
  "BALANCE_PRE_CONFIRM_MONEY"   numeric DEFAULT 0,
  "REMARK"                      varchar(1000),
  "BILL_CODE"                   varchar(50),
  "BALANCE_CUR_MONEY"           numeric,
  "BALANCE_CONFIRM_MONEY"       numeric,
  "FINANCE_DATE"                timestamp(0),
  "SOURCE_TYPE"                 varchar(20),
  "CENTER_NAME"                 varchar(50),
  "SITE_NAME"                   varchar(50),
  "BALANCE_BACK_CUR_MONEY"      numeric DEFAULT 0,
  "BALANCE_BACK_CONFIRM_MONEY"  numeric DEFAULT 0,
  "BALANCE_ORDER"               numeric DEFAULT 0,
  "BL_CONFIRM"                  numeric DEFAULT 0,
  "RELATIVE_SITE"               varchar(50),
  "BALANCE_MAN"                 varchar(50),
  "BALANCE_MAN_CODE"            varchar(30),
  "BALANCE_SITE"                varchar(50),
  "COMPUTER_ID"                 varchar(100),
  "CONFIRM_SITE"                varchar(50),
  "CONFIRM_MAN"                 varchar(50),
  "OPERATA_DATE"                timestamp(0),
  "BL_CENTER"                   numeric DEFAULT 0,
  "BL_SITE"                     numeric DEFAULT 0,
  "CONFIRM_MAN_CODE"            varchar(30),
  "CENTER_DATE"                 timestamp(0),
  "CENTER_MAN"                  varchar(50),
  "SITE_DATE"                   timestamp(0),
  "SITE_MAN"                    varchar(50),
  "CONFIRM_COMPUTER_ID"         varchar(100)
);

-- Transfers queued for a center of another system (23 values in this order).
CREATE TABLE "TAB_TRANSFER_DETAIL" (
  "GUID"                   varchar(40) NOT NULL PRIMARY KEY,        -- 1
  "BALANCE_DATE"           timestamp(0),                            -- 2
  "BALANCE_TYPE"           varchar(50),                             -- 3
  "REMARK"                 varchar(1000),                           -- 4
  "BILL_CODE"              varchar(50),                             -- 5
  "BALANCE_CUR_MONEY"      numeric,                                 -- 6
  "BALANCE_CONFIRM_MONEY"  numeric,                                 -- 7
  "FINANCE_DATE"           timestamp(0),                            -- 8
  "SOURCE_TYPE"            varchar(20),                             -- 9
  "CENTER_NAME"            varchar(50),                             -- 10
  "SITE_NAME"              varchar(50),                             -- 11
  "TRANSFER_ORDER"         numeric,                                 -- 12
  "RELATIVE_SITE"          varchar(50),                             -- 13
  "BALANCE_MAN"            varchar(50),                             -- 14
  "BALANCE_MAN_CODE"       varchar(30),                             -- 15
  "BALANCE_SITE"           varchar(50),                             -- 16
  "BL_SEND"                numeric DEFAULT 0,                       -- 17
  "TRANSFER_AREA"          varchar(50),                             -- 18
  "TRANSFER_CODE"          varchar(50),                             -- 19
  "SEND_RESULT"            varchar(500),                            -- 20
  "CHECK_COUNT"            numeric,                                 -- 21
  "SEND_DATE"              timestamp(0),                            -- 22
  "TARGET_SYSTEM"          varchar(100)                             -- 23
);
CREATE INDEX "TAB_TRANSFER_DETAIL_I" ON "TAB_TRANSFER_DETAIL" ("BALANCE_DATE");

-- Order keys of online wallet recharges and their short forms.
CREATE TABLE "TAB_TENPAY_GUID" (
  "GUID"  varchar(40) NOT NULL PRIMARY KEY,
  "ID"    varchar(40)
);
CREATE INDEX "TAB_TENPAY_GUID_I" ON "TAB_TENPAY_GUID" ("ID");

-- Bank card recharge orders.
CREATE TABLE "TAB_UNIONPAY_TRADE" (
  "GUID"        varchar(40) NOT NULL PRIMARY KEY,
  "ORDERID"     varchar(30),
  "TXNTIME"     timestamp(0),
  "FINE_MONEY"  numeric,
  "PAYTIMEOUT"  timestamp(0),
  "STATUS"      numeric DEFAULT 0,
  "PAY_DATE"    timestamp(0)
);

-- Minimum recharge amounts per center and payment type.
CREATE TABLE "TAB_CFT_LOWMONEY" (
  "CENTER_NAME"  varchar(50) NOT NULL,
  "TYPE"         varchar(30) NOT NULL,
  "MIN_MONEY"    numeric DEFAULT 0,
  PRIMARY KEY ("CENTER_NAME", "TYPE")
);
CREATE UNIQUE INDEX "TAB_CFT_LOWMONEY_P" ON "TAB_CFT_LOWMONEY" ("CENTER_NAME", "TYPE");

-- Employees and their logins; PASSWORD_HASH holds 'pbkdf2-sha256$iterations$salthex$hashhex'.
CREATE TABLE "TAB_EMPLOYEE" (
  "EMPLOYEE_CODE"  varchar(30) NOT NULL PRIMARY KEY,
  "EMPLOYEE_NAME"  varchar(50),
  "OWNER_SITE"     varchar(50),
  "EMPLOYEE_TYPE"  varchar(30),
  "USER_TYPE"      varchar(10),
  "PASSWORD_HASH"  varchar(200),
  "BL_OPEN"        numeric DEFAULT 1,
  "PHONE"          varchar(50),
  "REMARK"         varchar(200),
  -- May administer the employee logins through the server.
  "BL_ADMIN"       numeric DEFAULT 0,
  -- Set when an administrator gave the password; the next login must choose a new one.
  "BL_CHANGE_PASSWORD" numeric DEFAULT 0
);
CREATE INDEX "TAB_EMPLOYEE_U" ON "TAB_EMPLOYEE" ("OWNER_SITE", "EMPLOYEE_NAME");

-- Waybills.
CREATE TABLE "TAB_BILL" (
  "BILL_CODE"            varchar(50) NOT NULL PRIMARY KEY,
  "SEND_SITE"            varchar(50),
  "SEND_DATE"            timestamp(0),
  "SEND_MAN"             varchar(50),
  "CUSTOMER_NAME"        varchar(100),
  "CUSTOMER_CODE"        varchar(30),
  "DISPATCH_SITE"        varchar(50),
  "SERVICMODE"           varchar(10),
  "PAYMENT_TYPE"         varchar(30),
  "DISPATCH_MODE"        varchar(30),
  "QUOTATION_TYPE"       varchar(30),
  "SOON_PIECE_TYPE"      varchar(30),
  "PIECE_NUMBER"         numeric,
  "FEE_WEIGHT"           numeric,
  "CUBE"                 numeric,
  "VOLUME_WEIGHT"        numeric,
  "SETTLEMENT_WEIGHT"    numeric,
  "SUPPORTVALUE"         numeric,
  "NEWUNITPRICE"         numeric,
  "NEWUNITPRICE_REMARK"  varchar(200),
  "BL_GOUPSTAIRS_FEE"    numeric DEFAULT 0,
  "BL_WAREHOUSE"         numeric DEFAULT 0,
  "BL_CHECK_FEE"         numeric DEFAULT 0,
  "FREIGHT"              numeric,
  "INSURANCE"            numeric,
  "GOUPSTAIRS_FEE"       numeric,
  "WAREHOUSE_CUSTOM"     numeric,
  "CENTER_DISTILL"       numeric,
  "RE_TOPAYMENT"         numeric,
  "CHECK_FEE"            numeric,
  "DOCUMENT_FEE"         numeric,
  "FUEL_FEE"             numeric,
  "OTHER_FEE"            numeric,
  "FAVORABLE_FEE"        numeric,
  "SEND_GOODS_FEE"       numeric,
  "CUSTOMER_FEE"         numeric,
  "TOPAYMENT"            numeric,
  "REMARK"               varchar(500),
  "SCAN_SITE"            varchar(50)
);
CREATE UNIQUE INDEX "TAB_BILL_P" ON "TAB_BILL" ("BILL_CODE");
CREATE INDEX "TAB_BILL_SCAN_SITE" ON "TAB_BILL" ("SCAN_SITE");
-- Named as on SQLite, where the hint name TAB_BILL_L belongs to the waybill line table.
CREATE INDEX "TAB_BILL_SEND_DATE" ON "TAB_BILL" ("SEND_DATE");

-- Deleted waybills (same columns as TAB_BILL, plus when they were deleted).
CREATE TABLE "TAB_BILL_DEL" (
  "BILL_CODE"            varchar(50) NOT NULL PRIMARY KEY,
  "SEND_SITE"            varchar(50),
  "SEND_DATE"            timestamp(0),
  "SEND_MAN"             varchar(50),
  "CUSTOMER_NAME"        varchar(100),
  "CUSTOMER_CODE"        varchar(30),
  "DISPATCH_SITE"        varchar(50),
  "SERVICMODE"           varchar(10),
  "PAYMENT_TYPE"         varchar(30),
  "DISPATCH_MODE"        varchar(30),
  "QUOTATION_TYPE"       varchar(30),
  "SOON_PIECE_TYPE"      varchar(30),
  "PIECE_NUMBER"         numeric,
  "FEE_WEIGHT"           numeric,
  "CUBE"                 numeric,
  "VOLUME_WEIGHT"        numeric,
  "SETTLEMENT_WEIGHT"    numeric,
  "SUPPORTVALUE"         numeric,
  "NEWUNITPRICE"         numeric,
  "NEWUNITPRICE_REMARK"  varchar(200),
  "BL_GOUPSTAIRS_FEE"    numeric DEFAULT 0,
  "BL_WAREHOUSE"         numeric DEFAULT 0,
  "BL_CHECK_FEE"         numeric DEFAULT 0,
  "FREIGHT"              numeric,
  "INSURANCE"            numeric,
  "GOUPSTAIRS_FEE"       numeric,
  "WAREHOUSE_CUSTOM"     numeric,
  "CENTER_DISTILL"       numeric,
  "RE_TOPAYMENT"         numeric,
  "CHECK_FEE"            numeric,
  "DOCUMENT_FEE"         numeric,
  "FUEL_FEE"             numeric,
  "OTHER_FEE"            numeric,
  "FAVORABLE_FEE"        numeric,
  "SEND_GOODS_FEE"       numeric,
  "CUSTOMER_FEE"         numeric,
  "TOPAYMENT"            numeric,
  "REMARK"               varchar(500),
  "DELETE_DATE"          timestamp(0)
);

-- Waybill line: the waybills by sending date and route, kept for the business report.
CREATE TABLE "TAB_BILL_L" (
  "BILL_CODE"      varchar(50) NOT NULL PRIMARY KEY,
  "SEND_SITE"      varchar(50),
  "SEND_DATE"      timestamp(0),
  "DISPATCH_SITE"  varchar(50),
  "SERVICMODE"     varchar(10),
  "PIECE_NUMBER"   numeric,
  "FEE_WEIGHT"     numeric
);
CREATE INDEX "TAB_BILL_L_I" ON "TAB_BILL_L" ("SEND_DATE");

-- Per-center waybill ledger with the network fees booked on each waybill.
CREATE TABLE "TAB_ACCOUNT_LIST" (
  "BILL_CODE"             varchar(50) NOT NULL,
  "SCAN_SITE"             varchar(50) NOT NULL,
  "SERVICMODE"            varchar(10),
  "DESTINATION"           varchar(50),
  "DISPATCH_SITE"         varchar(50),
  "PIECE_NUMBER"          numeric,
  "SETTLEMENT_WEIGHT"     numeric,
  "CLASS"                 varchar(30),
  "GOODS_TYPE"            varchar(30),
  "SOON_PIECE_TYPE"       varchar(30),
  "TRANSFER_FEE"          numeric,
  "PAY_DISPATCH_FEE"      numeric,
  "REC_TOPAYMENT_CHARGE"  numeric,
  "PAY_TOPAYMENT_CHARGE"  numeric,
  "WAREHOUSE_FEE_REC"     numeric,
  "OTHER_COME_FEE"        numeric,
  "GOUPSTAIRS_FEE_REC"    numeric,
  "FUEL_FEE"              numeric,
  "BIG_GOODS_DISP_FEE"    numeric,
  PRIMARY KEY ("BILL_CODE", "SCAN_SITE")
);
CREATE INDEX "TAB_ACCOUNT_LIST_I3" ON "TAB_ACCOUNT_LIST" ("BILL_CODE");

CREATE TABLE "TAB_SERVICMODE" (
  "SERVIC_CODE"  varchar(10) NOT NULL PRIMARY KEY,
  "SERVIC_NAME"  varchar(50)
);

CREATE TABLE "TAB_PAY_MODE" (
  "MODE_CODE"  varchar(10) NOT NULL PRIMARY KEY,
  "MODE_NAME"  varchar(50)
);

-- Customers of the network, listed by the customer look-up a page at a time by name or code.
CREATE TABLE "TAB_CUSTOMER" (
  "CUSTOMER_CODE"  varchar(30) NOT NULL PRIMARY KEY,
  "CUSTOMER_NAME"  varchar(100),
  "OWNER_SITE"     varchar(50),
  "CUSTOMER_NAME_KEY"  numeric,
  "CUSTOMER_CODE_KEY"  numeric
);
CREATE INDEX "TAB_CUSTOMER_N" ON "TAB_CUSTOMER" ("CUSTOMER_NAME");
CREATE INDEX "TAB_CUSTOMER_S" ON "TAB_CUSTOMER" ("OWNER_SITE", "CUSTOMER_NAME");
CREATE INDEX "TAB_CUSTOMER_NK" ON "TAB_CUSTOMER" ("CUSTOMER_NAME_KEY");
CREATE INDEX "TAB_CUSTOMER_CK" ON "TAB_CUSTOMER" ("CUSTOMER_CODE_KEY");
CREATE INDEX "TAB_CUSTOMER_SK" ON "TAB_CUSTOMER" ("OWNER_SITE", "CUSTOMER_NAME_KEY");

-- The first seven GBK bytes of a text as a number, as the SQLite side's ora_gbk_key: the
-- look-up's sort keys, kept by the triggers below.
CREATE FUNCTION "BALANCE_GBK_KEY7"(t text) RETURNS bigint
LANGUAGE plpgsql IMMUTABLE STRICT AS $$
DECLARE
    k bytea := ora.gbk_key(t);
    n bigint := 0;
BEGIN
    k := substring(k FROM 1 FOR position('\x00'::bytea IN k) - 1) || '\x00000000000000'::bytea;
    FOR i IN 0..6 LOOP
        n := n * 256 + get_byte(k, i);
    END LOOP;
    RETURN n;
END
$$;
CREATE FUNCTION "BALANCE_CUSTOMER_KEYS"() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    NEW."CUSTOMER_NAME_KEY" := "BALANCE_GBK_KEY7"(NEW."CUSTOMER_NAME");
    NEW."CUSTOMER_CODE_KEY" := "BALANCE_GBK_KEY7"(NEW."CUSTOMER_CODE");
    RETURN NEW;
END
$$;
CREATE TRIGGER "TAB_CUSTOMER_KEY_I" BEFORE INSERT ON "TAB_CUSTOMER"
  FOR EACH ROW EXECUTE FUNCTION "BALANCE_CUSTOMER_KEYS"();
CREATE TRIGGER "TAB_CUSTOMER_KEY_U" BEFORE UPDATE ON "TAB_CUSTOMER"
  FOR EACH ROW EXECUTE FUNCTION "BALANCE_CUSTOMER_KEYS"();

-- Arrival scans with the fees owed by the previous station; BL_BALANCE_ID 1 = settled under LISTING_CODE.
CREATE TABLE "TAB_SCAN_COME" (
  "BILL_CODE"                 varchar(50),
  "SUB_BILL_CODE"             varchar(50),
  "OWNER_BAG_NO"              varchar(50),
  "SCAN_TYPE"                 varchar(30),
  "SCAN_SITE"                 varchar(50),
  "SCAN_DATE"                 timestamp(0),
  "SCAN_MAN"                  varchar(50),
  "SCAN_MAN_CODE"             varchar(30),
  "REGISTER_DATE"             timestamp(0),
  "DISPATCH_OR_SEND_MAN"      varchar(50),
  "SEND_SITE"                 varchar(50),
  "PRE_OR_NEXT_STATION"       varchar(50),
  "DISPATCH_SITE"             varchar(50),
  "PIECE"                     numeric,
  "WEIGHT"                    numeric,
  "CLASS"                     varchar(30),
  "GOODS_TYPE"                varchar(30),
  "FAST_TYPE"                 varchar(30),
  "TRANSFER_OR_DISPATCH_FEE"  numeric,
  "OTHER_FEE"                 numeric,
  "NET_MANAGE_FEE"            numeric,
  "REMARK"                    varchar(500),
  "BL_BALANCE_ID"             numeric DEFAULT 0,
  "LISTING_CODE"              varchar(20),
  "GUID"                      varchar(40) NOT NULL PRIMARY KEY DEFAULT ora.sys_guid()
);
CREATE INDEX "TAB_SCAN_COME_I" ON "TAB_SCAN_COME" ("BILL_CODE");
CREATE INDEX "TAB_SCAN_COME_I3" ON "TAB_SCAN_COME" ("SCAN_DATE", "SCAN_SITE");
CREATE INDEX "TAB_SCAN_COME_I4" ON "TAB_SCAN_COME" ("SCAN_SITE", "PRE_OR_NEXT_STATION", "SCAN_DATE");

-- Monthly balance snapshots (08:59:59 on the first day of each month).
CREATE TABLE "TAB_BALANCE_TIME_SITE" (
  "SELECT_TIME"       timestamp(0) NOT NULL,
  "CENTER_NAME"       varchar(50) NOT NULL,
  "SITE_NAME"         varchar(50) NOT NULL,
  "BALANCE_TIME"      numeric,
  "BALANCE_CUR_TIME"  numeric,
  PRIMARY KEY ("SELECT_TIME", "CENTER_NAME", "SITE_NAME")
);

-- Confirmed amounts per center, site, day ('YYYY-MM-DD 00:00:00') and type; kept by the ledger.
CREATE TABLE "TAB_BALANCE_SUM" (
  "CENTER_NAME"            varchar(50) NOT NULL,
  "SITE_NAME"              varchar(50) NOT NULL,
  "BALANCE_DATE"           timestamp(0) NOT NULL,
  "BALANCE_TYPE"           varchar(50) NOT NULL,
  "BALANCE_CONFIRM_MONEY"  numeric DEFAULT 0,
  "BALANCE_CUR_MONEY"      numeric DEFAULT 0,
  "DETAIL_COUNT"           numeric DEFAULT 0,
  PRIMARY KEY ("CENTER_NAME", "SITE_NAME", "BALANCE_DATE", "BALANCE_TYPE")
);
CREATE INDEX "TAB_BALANCE_SUM_P" ON "TAB_BALANCE_SUM" ("BALANCE_DATE", "CENTER_NAME", "SITE_NAME");

-- Per account and day with confirmed details: the time of the day's last booked detail and the
-- balances after it; kept by the ledger.
CREATE TABLE "TAB_BALANCE_SITEDAY_MONEY" (
  "CENTER_NAME"            varchar(50) NOT NULL,
  "SITE_NAME"              varchar(50) NOT NULL,
  "BALANCE_DAY"            timestamp(0) NOT NULL,
  "BALANCE_DATE"           timestamp(0),
  "BALANCE_CONFIRM_MONEY"  numeric,
  "BALANCE_CUR_MONEY"      numeric,
  "BALANCE_ORDER"          numeric,
  PRIMARY KEY ("CENTER_NAME", "SITE_NAME", "BALANCE_DAY")
);
CREATE INDEX "TAB_BALANCE_SITEDAY_MONEY_I" ON "TAB_BALANCE_SITEDAY_MONEY" ("SITE_NAME", "CENTER_NAME", "BALANCE_DAY");

-- Database sequences; nextval increments VALUE in the statement's transaction.
CREATE TABLE "ORA_SEQUENCES" (
  "NAME"   text PRIMARY KEY,
  "VALUE"  bigint NOT NULL
);
INSERT INTO "ORA_SEQUENCES" ("NAME", "VALUE") VALUES ('TRANSFER_ORDER', 0);

-- Payment accounts of sites and centers at the online payment services (the host's
-- "SiteAccount" data set): the merchant account name and its validation key per payment type.
CREATE TABLE "TAB_SITE_ACCOUNT" (
  "SITE_NAME"      varchar(50) NOT NULL,
  "PAYMENT_TYPE"   varchar(30) NOT NULL,
  "ACCOUNT_NAME"   varchar(100),
  "VALIDATE_CODE"  varchar(100),
  "REMARK"         varchar(200),
  PRIMARY KEY ("SITE_NAME", "PAYMENT_TYPE")
);

-- Settings of this database, written by balance-db only. TEXT_ORDER: 'GBK' (default, the byte order
-- of the text in GBK, as clerks expect Chinese names sorted) or 'CODEPOINT' (a database created as UTF-8).
CREATE TABLE "BALANCE_SETTINGS" (
  "NAME"   varchar(30) NOT NULL PRIMARY KEY,
  "VALUE"  varchar(100)
);
INSERT INTO "BALANCE_SETTINGS" ("NAME", "VALUE") VALUES ('TEXT_ORDER', 'GBK');

-- The schema version this text makes (the SQLite file keeps it in user_version).
CREATE FUNCTION "BALANCE_SCHEMA_VERSION"() RETURNS integer
LANGUAGE sql IMMUTABLE AS $$ SELECT 4 $$;

