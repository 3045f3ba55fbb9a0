-- Ledger rules, PostgreSQL side: the rules of ../ledger.sql and of the store's column rules, with
-- the same effects and the same refusal texts. Run after schema.sql, in the same transaction and
-- schema.
--
-- Booking happens in two steps. The BEFORE row trigger of a detail becoming confirmed locks its
-- account row (SELECT … FOR UPDATE: two bookings of one account queue, and the second reads what the
-- first committed, while bookings of other accounts run on), continues from the account or from the
-- account's last booked detail when that is further (earlier rows of the same statement), and
-- writes the running number and before/after balances into the row being stored: the detail is
-- written once. The AFTER statement trigger then moves each account the statement booked on, and
-- each daily sum and day balance, once, from the statement's booked rows (its transition table).
-- A run of thousands of bookings in one statement thus writes each account once, not once per row
-- (PostgreSQL keeps every version of a row changed in a transaction, and a row updated thousands
-- of times makes each further update slower). An insert that stores nothing (ON CONFLICT) books
-- nothing. Money is numeric: the column rules keep amounts to whole millionths, so the sums are
-- exact as on SQLite.
--
-- Triggers of one event fire in name order: the enabled-account check (BSTORE_DETAIL_OPEN_*), then
-- the column rules (BSTORE_RULES_*), then the ledger (TAB_BALANCE_DETAIL_*), the order in which the
-- SQLite file refuses. Refusals are RAISE EXCEPTION with SQLSTATE P0001 and the clerk's text as the
-- primary message. The functions keep the search_path they were created with, so they find this
-- schema's tables whatever the session's path.

-- The column rules: VARCHAR2 lengths in GBK units (a character outside ASCII counts by its UTF-8
-- size, (characters + bytes + 1) / 2, two for a Chinese one), amounts the ledger can hold and
-- dates of four-digit years. Made for every table from its columns, as the store makes them for the
-- SQLite file. A timestamp column holds real dates only; what does not read as one is refused by
-- the type before any rule runs.
DO $rules$
DECLARE
    t record;
    c record;
    body text;
    cols text;
    x text;
    changed text;
    nl constant text := chr(10);
BEGIN
    FOR t IN SELECT table_name FROM information_schema.tables
             WHERE table_schema = current_schema() AND table_type = 'BASE TABLE'
               AND table_name NOT IN ('TAB_BALANCE_SUM', 'TAB_BALANCE_SITEDAY_MONEY', 'TAB_BALANCE_TIME_SITE',
                                      'ORA_SEQUENCES', 'TAB_EMPLOYEE_LOGIN_FAIL')
             ORDER BY table_name LOOP
        body := '';
        cols := '';
        FOR c IN SELECT column_name, data_type, character_maximum_length FROM information_schema.columns
                 WHERE table_schema = current_schema() AND table_name = t.table_name
                 ORDER BY ordinal_position LOOP
            x := 'NEW.' || quote_ident(c.column_name);
            changed := '(TG_OP = ''INSERT'' OR ' || x || ' IS DISTINCT FROM OLD.' || quote_ident(c.column_name) || ')';
            IF t.table_name IN ('TAB_BALANCE_DETAIL', 'TAB_BALANCE_DETAIL1', 'TAB_BALANCE_DETAIL_EMP', 'TAB_TRANSFER_DETAIL')
               AND c.column_name IN ('BALANCE_CONFIRM_MONEY', 'BALANCE_CUR_MONEY') THEN
                body := body || format(
                    '    IF %1$s AND %2$s IS NOT NULL THEN' || nl
                    || '        IF %2$s = ''NaN''::numeric OR abs(%2$s) = ''Infinity''::numeric THEN RAISE EXCEPTION ''%%'', %3$L; END IF;' || nl
                    || '        IF abs(%2$s) >= 100000000 THEN RAISE EXCEPTION ''%%'', %4$L; END IF;' || nl
                    || '        IF %2$s <> round(%2$s, 6) THEN RAISE EXCEPTION ''%%'', %5$L; END IF;' || nl
                    || '    END IF;' || nl,
                    changed, x,
                    '字段 ' || c.column_name || ' 的值不是有限的数字，不能保存！',
                    '字段 ' || c.column_name || ' 的金额超出帐务允许的范围（绝对值须小于100000000），不能保存！',
                    '字段 ' || c.column_name || ' 的金额比百万分之一更精细（最多六位小数），不能保存！');
            ELSIF c.character_maximum_length IS NOT NULL AND c.data_type = 'character varying' THEN
                body := body || format(
                    '    IF %1$s AND (length(%2$s) + octet_length(%2$s) + 1) / 2 > %3$s THEN RAISE EXCEPTION ''%%'', %4$L; END IF;' || nl,
                    changed, x, c.character_maximum_length,
                    '字段 ' || c.column_name || ' 最多' || c.character_maximum_length || '个字符（一个汉字算两个），输入的内容过长！');
            ELSIF c.data_type = 'timestamp without time zone' THEN
                -- the type takes years past 9999 and before Christ; the text form has four digits
                body := body || format(
                    '    IF %1$s AND (%2$s < ''0001-01-01'' OR %2$s >= ''10000-01-01'') THEN RAISE EXCEPTION ''%%'', %3$L; END IF;' || nl,
                    changed, x,
                    '字段 ' || c.column_name || ' 的值不是有效的日期时间（格式 YYYY-MM-DD HH:MM:SS），不能保存！');
            ELSE
                CONTINUE;
            END IF;
            cols := cols || CASE WHEN cols = '' THEN '' ELSE ', ' END || quote_ident(c.column_name);
        END LOOP;
        CONTINUE WHEN cols = '';
        EXECUTE format('CREATE OR REPLACE FUNCTION %I() RETURNS trigger LANGUAGE plpgsql AS $f$' || nl || 'BEGIN' || nl
                       || '%s    RETURN NEW;' || nl || 'END' || nl || '$f$',
                       'BSTORE_RULES_' || t.table_name, body);
        EXECUTE format('CREATE TRIGGER %I BEFORE INSERT ON %I FOR EACH ROW EXECUTE FUNCTION %I()',
                       'BSTORE_RULES_' || t.table_name || '_I', t.table_name, 'BSTORE_RULES_' || t.table_name);
        EXECUTE format('CREATE TRIGGER %I BEFORE UPDATE OF %s ON %I FOR EACH ROW EXECUTE FUNCTION %I()',
                       'BSTORE_RULES_' || t.table_name || '_U', cols, t.table_name, 'BSTORE_RULES_' || t.table_name);
    END LOOP;
END
$rules$;

-- A detail needs an enabled account of its site at its center: when inserted, and when a pending
-- detail moves to another account or is confirmed.
CREATE FUNCTION "BSTORE_DETAIL_OPEN"() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
    IF TG_OP = 'UPDATE' AND NOT (OLD."BL_CONFIRM" IS DISTINCT FROM 1
                                 AND (NEW."CENTER_NAME" IS DISTINCT FROM OLD."CENTER_NAME"
                                      OR NEW."SITE_NAME" IS DISTINCT FROM OLD."SITE_NAME"
                                      OR NEW."BL_CONFIRM" = 1)) THEN
        RETURN NEW;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM "TAB_BALANCE_ACCOUNT" a
                   WHERE a."CENTER_NAME" = NEW."CENTER_NAME" AND a."SITE_NAME" = NEW."SITE_NAME" AND a."BL_OPEN" = 1) THEN
        RAISE EXCEPTION '%', '网点"' || coalesce(NEW."SITE_NAME", '') || '"在结算中心"' || coalesce(NEW."CENTER_NAME", '')
                             || '"中不存在已启用帐号，不能记入结算明细！';
    END IF;
    RETURN NEW;
END
$$;

CREATE TRIGGER "BSTORE_DETAIL_OPEN_I" BEFORE INSERT ON "TAB_BALANCE_DETAIL"
FOR EACH ROW EXECUTE FUNCTION "BSTORE_DETAIL_OPEN"();
CREATE TRIGGER "BSTORE_DETAIL_OPEN_U" BEFORE UPDATE OF "CENTER_NAME", "SITE_NAME", "BL_CONFIRM" ON "TAB_BALANCE_DETAIL"
FOR EACH ROW EXECUTE FUNCTION "BSTORE_DETAIL_OPEN"();

-- Inserted or updated detail:
-- * a booked detail is immutable apart from remarks, audit marks and confirmer columns;
-- * the booking mark is the ledger's alone; a confirmed detail needs its type, date and amounts;
-- * a detail becoming confirmed is booked.
CREATE FUNCTION "TAB_BALANCE_DETAIL_BOOK"() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
DECLARE
    running numeric;
    confirm numeric;
    cur numeric;
    last record;
BEGIN
    IF TG_OP = 'UPDATE' AND OLD."BL_LEDGER" IS NOT NULL THEN
        IF (NEW."GUID", NEW."BALANCE_DATE", NEW."BALANCE_TYPE", NEW."CENTER_NAME", NEW."SITE_NAME",
            NEW."BALANCE_CONFIRM_MONEY", NEW."BALANCE_CUR_MONEY", NEW."BALANCE_PRE_CONFIRM_MONEY",
            NEW."BALANCE_PRE_CUR_MONEY", NEW."BALANCE_BACK_CONFIRM_MONEY", NEW."BALANCE_BACK_CUR_MONEY",
            NEW."BALANCE_ORDER", NEW."BL_CONFIRM", NEW."BL_LEDGER")
           IS DISTINCT FROM
           (OLD."GUID", OLD."BALANCE_DATE", OLD."BALANCE_TYPE", OLD."CENTER_NAME", OLD."SITE_NAME",
            OLD."BALANCE_CONFIRM_MONEY", OLD."BALANCE_CUR_MONEY", OLD."BALANCE_PRE_CONFIRM_MONEY",
            OLD."BALANCE_PRE_CUR_MONEY", OLD."BALANCE_BACK_CONFIRM_MONEY", OLD."BALANCE_BACK_CUR_MONEY",
            OLD."BALANCE_ORDER", OLD."BL_CONFIRM", OLD."BL_LEDGER") THEN
            RAISE EXCEPTION '%', '已确认的结算明细不能修改金额、帐户、类型、日期或确认状态，更正请另录新的明细！';
        END IF;
        RETURN NEW;
    END IF;
    IF TG_OP = 'UPDATE' AND OLD."BL_CONFIRM" = 1 THEN
        RETURN NEW;  -- confirmed but never booked: only a damaged file has one, verify reports it
    END IF;
    IF NEW."BL_LEDGER" IS NOT NULL THEN
        RAISE EXCEPTION '%', '结算明细的记帐标记只能由帐务规则设置！';
    END IF;
    IF NEW."BL_CONFIRM" IS DISTINCT FROM 1 THEN
        RETURN NEW;
    END IF;
    IF NEW."BALANCE_CONFIRM_MONEY" IS NULL OR NEW."BALANCE_CUR_MONEY" IS NULL
       OR NEW."BALANCE_DATE" IS NULL OR NEW."BALANCE_TYPE" IS NULL THEN
        RAISE EXCEPTION '%', '已确认的结算明细必须有结算类型、结算日期和两个金额！';
    END IF;

    -- The account's lock first: a booking of the account in another transaction is waited for,
    -- and what it committed is read after it.
    SELECT coalesce(a."LAST_BALANCE_ORDER", 0), a."CONFIRM_MONEY", a."CUR_MONEY" INTO running, confirm, cur
    FROM "TAB_BALANCE_ACCOUNT" a
    WHERE a."CENTER_NAME" = NEW."CENTER_NAME" AND a."SITE_NAME" = NEW."SITE_NAME" AND a."BL_OPEN" = 1
    FOR UPDATE;
    IF NOT FOUND THEN  -- disabled since the check, by a transaction that committed meanwhile
        RAISE EXCEPTION '%', '网点"' || NEW."SITE_NAME" || '"在结算中心"' || NEW."CENTER_NAME"
                             || '"中不存在已启用帐号，不能记入结算明细！';
    END IF;
    -- Earlier rows of this statement are booked but not yet in the account row: the account's last
    -- booked detail is where the next one starts.
    SELECT d."BALANCE_ORDER", d."BALANCE_BACK_CONFIRM_MONEY", d."BALANCE_BACK_CUR_MONEY" INTO last
    FROM "TAB_BALANCE_DETAIL" d
    WHERE d."SITE_NAME" = NEW."SITE_NAME" AND d."CENTER_NAME" = NEW."CENTER_NAME" AND d."BL_LEDGER" = 1
    ORDER BY d."BALANCE_ORDER" DESC LIMIT 1;
    IF FOUND AND last."BALANCE_ORDER" > running THEN
        running := last."BALANCE_ORDER";
        confirm := last."BALANCE_BACK_CONFIRM_MONEY";
        cur := last."BALANCE_BACK_CUR_MONEY";
    END IF;
    IF abs(confirm + NEW."BALANCE_CONFIRM_MONEY") >= 1000000000 OR abs(cur + NEW."BALANCE_CUR_MONEY") >= 1000000000 THEN
        RAISE EXCEPTION '%', '记帐后帐户余额将超出帐务允许的范围（绝对值须小于1000000000），不能记入结算明细！';
    END IF;

    NEW."BALANCE_ORDER" := running + 1;
    NEW."BALANCE_PRE_CONFIRM_MONEY" := confirm;
    NEW."BALANCE_PRE_CUR_MONEY" := cur;
    NEW."BALANCE_BACK_CONFIRM_MONEY" := confirm + NEW."BALANCE_CONFIRM_MONEY";
    NEW."BALANCE_BACK_CUR_MONEY" := cur + NEW."BALANCE_CUR_MONEY";
    NEW."BL_LEDGER" := 1;
    RETURN NEW;
END
$$;

-- After each statement: the details it booked move their accounts, daily sums and day balances,
-- each row of those written once however many details the statement booked. The booked rows are
-- those of the statement beyond their account's running number.
CREATE FUNCTION "TAB_BALANCE_DETAIL_TOTALS"() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
    -- The sums first: the account's running number still tells which rows are new.
    INSERT INTO "TAB_BALANCE_SUM" AS s ("CENTER_NAME", "SITE_NAME", "BALANCE_DATE", "BALANCE_TYPE",
                                        "BALANCE_CONFIRM_MONEY", "BALANCE_CUR_MONEY", "DETAIL_COUNT")
    SELECT b."CENTER_NAME", b."SITE_NAME", date_trunc('day', b."BALANCE_DATE"), b."BALANCE_TYPE",
           sum(b."BALANCE_CONFIRM_MONEY"), sum(b."BALANCE_CUR_MONEY"), count(*)
    FROM stored b JOIN "TAB_BALANCE_ACCOUNT" a ON a."CENTER_NAME" = b."CENTER_NAME" AND a."SITE_NAME" = b."SITE_NAME"
    WHERE b."BL_LEDGER" = 1 AND b."BALANCE_ORDER" > coalesce(a."LAST_BALANCE_ORDER", 0)
    GROUP BY 1, 2, 3, 4
    ON CONFLICT ("CENTER_NAME", "SITE_NAME", "BALANCE_DATE", "BALANCE_TYPE") DO UPDATE SET
        "BALANCE_CONFIRM_MONEY" = s."BALANCE_CONFIRM_MONEY" + EXCLUDED."BALANCE_CONFIRM_MONEY",
        "BALANCE_CUR_MONEY" = s."BALANCE_CUR_MONEY" + EXCLUDED."BALANCE_CUR_MONEY",
        "DETAIL_COUNT" = s."DETAIL_COUNT" + EXCLUDED."DETAIL_COUNT";
    IF NOT FOUND THEN
        RETURN NULL;  -- the statement booked nothing
    END IF;

    INSERT INTO "TAB_BALANCE_SITEDAY_MONEY" ("CENTER_NAME", "SITE_NAME", "BALANCE_DAY", "BALANCE_DATE",
                                             "BALANCE_CONFIRM_MONEY", "BALANCE_CUR_MONEY", "BALANCE_ORDER")
    SELECT DISTINCT ON (b."CENTER_NAME", b."SITE_NAME", date_trunc('day', b."BALANCE_DATE"))
           b."CENTER_NAME", b."SITE_NAME", date_trunc('day', b."BALANCE_DATE"), b."BALANCE_DATE",
           b."BALANCE_BACK_CONFIRM_MONEY", b."BALANCE_BACK_CUR_MONEY", b."BALANCE_ORDER"
    FROM stored b JOIN "TAB_BALANCE_ACCOUNT" a ON a."CENTER_NAME" = b."CENTER_NAME" AND a."SITE_NAME" = b."SITE_NAME"
    WHERE b."BL_LEDGER" = 1 AND b."BALANCE_ORDER" > coalesce(a."LAST_BALANCE_ORDER", 0)
    ORDER BY b."CENTER_NAME", b."SITE_NAME", date_trunc('day', b."BALANCE_DATE"), b."BALANCE_ORDER" DESC
    ON CONFLICT ("CENTER_NAME", "SITE_NAME", "BALANCE_DAY") DO UPDATE SET
        "BALANCE_DATE" = EXCLUDED."BALANCE_DATE",
        "BALANCE_CONFIRM_MONEY" = EXCLUDED."BALANCE_CONFIRM_MONEY",
        "BALANCE_CUR_MONEY" = EXCLUDED."BALANCE_CUR_MONEY",
        "BALANCE_ORDER" = EXCLUDED."BALANCE_ORDER";

    UPDATE "TAB_BALANCE_ACCOUNT" a SET
        "LAST_BALANCE_ORDER" = l."BALANCE_ORDER",
        "CONFIRM_MONEY" = l."BALANCE_BACK_CONFIRM_MONEY",
        "CUR_MONEY" = l."BALANCE_BACK_CUR_MONEY"
    FROM (SELECT DISTINCT ON (b."CENTER_NAME", b."SITE_NAME") b.*
          FROM stored b WHERE b."BL_LEDGER" = 1
          ORDER BY b."CENTER_NAME", b."SITE_NAME", b."BALANCE_ORDER" DESC) l
    WHERE a."CENTER_NAME" = l."CENTER_NAME" AND a."SITE_NAME" = l."SITE_NAME"
      AND l."BALANCE_ORDER" > coalesce(a."LAST_BALANCE_ORDER", 0);
    RETURN NULL;
END
$$;

CREATE TRIGGER "TAB_BALANCE_DETAIL_BOOK_I" BEFORE INSERT ON "TAB_BALANCE_DETAIL"
FOR EACH ROW EXECUTE FUNCTION "TAB_BALANCE_DETAIL_BOOK"();
CREATE TRIGGER "TAB_BALANCE_DETAIL_BOOK_U"
BEFORE UPDATE OF "GUID", "BALANCE_DATE", "BALANCE_TYPE", "CENTER_NAME", "SITE_NAME", "BALANCE_CONFIRM_MONEY",
                 "BALANCE_CUR_MONEY", "BALANCE_PRE_CONFIRM_MONEY", "BALANCE_PRE_CUR_MONEY",
                 "BALANCE_BACK_CONFIRM_MONEY", "BALANCE_BACK_CUR_MONEY", "BALANCE_ORDER", "BL_CONFIRM", "BL_LEDGER"
ON "TAB_BALANCE_DETAIL"
FOR EACH ROW EXECUTE FUNCTION "TAB_BALANCE_DETAIL_BOOK"();
CREATE TRIGGER "TAB_BALANCE_DETAIL_TOTALS_I" AFTER INSERT ON "TAB_BALANCE_DETAIL"
REFERENCING NEW TABLE AS stored FOR EACH STATEMENT EXECUTE FUNCTION "TAB_BALANCE_DETAIL_TOTALS"();
CREATE TRIGGER "TAB_BALANCE_DETAIL_TOTALS_U" AFTER UPDATE ON "TAB_BALANCE_DETAIL"
REFERENCING NEW TABLE AS stored FOR EACH STATEMENT EXECUTE FUNCTION "TAB_BALANCE_DETAIL_TOTALS"();

CREATE FUNCTION "TAB_BALANCE_DETAIL_FIXED"() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    RAISE EXCEPTION '%', '已确认的结算明细不能删除，更正请另录新的明细！';
END
$$;

CREATE TRIGGER "TAB_BALANCE_DETAIL_FIXED_D" BEFORE DELETE ON "TAB_BALANCE_DETAIL"
FOR EACH ROW WHEN (OLD."BL_CONFIRM" = 1 OR OLD."BL_LEDGER" IS NOT NULL)
EXECUTE FUNCTION "TAB_BALANCE_DETAIL_FIXED"();

-- TRUNCATE skips the row triggers: the ledger's tables are emptied only by dropping the schema.
CREATE FUNCTION "BALANCE_LEDGER_KEEP"() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    IF TG_TABLE_NAME = 'TAB_BALANCE_DETAIL' THEN
        RAISE EXCEPTION '%', '已确认的结算明细不能删除，更正请另录新的明细！';
    END IF;
    RAISE EXCEPTION '%', '已有结算明细的帐户不能删除，请停用该帐户！';
END
$$;

CREATE TRIGGER "TAB_BALANCE_DETAIL_KEEP_T" BEFORE TRUNCATE ON "TAB_BALANCE_DETAIL"
FOR EACH STATEMENT EXECUTE FUNCTION "BALANCE_LEDGER_KEEP"();
CREATE TRIGGER "TAB_BALANCE_ACCOUNT_KEEP_T" BEFORE TRUNCATE ON "TAB_BALANCE_ACCOUNT"
FOR EACH STATEMENT EXECUTE FUNCTION "BALANCE_LEDGER_KEEP"();

-- Accounts open at zero; their balances and running number move only with a booked detail.
CREATE FUNCTION "TAB_BALANCE_ACCOUNT_ZERO"() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    RAISE EXCEPTION '%', '新开帐户的余额必须为0，余额只能由已确认的结算明细产生！';
END
$$;

CREATE TRIGGER "TAB_BALANCE_ACCOUNT_ZERO_I" BEFORE INSERT ON "TAB_BALANCE_ACCOUNT"
FOR EACH ROW WHEN (coalesce(NEW."CONFIRM_MONEY", 1) <> 0 OR coalesce(NEW."CUR_MONEY", 1) <> 0
                   OR coalesce(NEW."LAST_BALANCE_ORDER", 0) <> 0)
EXECUTE FUNCTION "TAB_BALANCE_ACCOUNT_ZERO"();

-- An account's balances and running number may only become those of its last booked detail (the
-- update the ledger makes after each statement that booked); any other move is refused. No rename
-- once the account has details.
CREATE FUNCTION "TAB_BALANCE_ACCOUNT_CHECK"() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
DECLARE
    last record;
BEGIN
    IF (NEW."CENTER_NAME" IS DISTINCT FROM OLD."CENTER_NAME" OR NEW."SITE_NAME" IS DISTINCT FROM OLD."SITE_NAME")
       AND (coalesce(OLD."LAST_BALANCE_ORDER", 0) <> 0
            OR EXISTS (SELECT 1 FROM "TAB_BALANCE_DETAIL" d
                       WHERE d."CENTER_NAME" = OLD."CENTER_NAME" AND d."SITE_NAME" = OLD."SITE_NAME")) THEN
        RAISE EXCEPTION '%', '已有结算明细的帐户不能改名，请另开帐户！';
    END IF;
    IF NEW."CONFIRM_MONEY" IS DISTINCT FROM OLD."CONFIRM_MONEY" OR NEW."CUR_MONEY" IS DISTINCT FROM OLD."CUR_MONEY"
       OR NEW."LAST_BALANCE_ORDER" IS DISTINCT FROM OLD."LAST_BALANCE_ORDER" THEN
        SELECT d."BALANCE_ORDER", d."BALANCE_BACK_CONFIRM_MONEY", d."BALANCE_BACK_CUR_MONEY" INTO last
        FROM "TAB_BALANCE_DETAIL" d
        WHERE d."SITE_NAME" = OLD."SITE_NAME" AND d."CENTER_NAME" = OLD."CENTER_NAME" AND d."BL_LEDGER" = 1
        ORDER BY d."BALANCE_ORDER" DESC LIMIT 1;
        IF NOT FOUND OR NEW."CENTER_NAME" IS DISTINCT FROM OLD."CENTER_NAME"
           OR NEW."SITE_NAME" IS DISTINCT FROM OLD."SITE_NAME"
           OR NEW."LAST_BALANCE_ORDER" IS DISTINCT FROM last."BALANCE_ORDER"
           OR coalesce(OLD."LAST_BALANCE_ORDER", 0) >= last."BALANCE_ORDER"
           OR NEW."CONFIRM_MONEY" IS DISTINCT FROM last."BALANCE_BACK_CONFIRM_MONEY"
           OR NEW."CUR_MONEY" IS DISTINCT FROM last."BALANCE_BACK_CUR_MONEY" THEN
            RAISE EXCEPTION '%', '帐户余额只能由已确认的结算明细改变，不能直接修改！';
        END IF;
    END IF;
    RETURN NEW;
END
$$;

-- The ledger's own update (inside the statement trigger, trigger depth 1, never a rename) is let
-- through without the call.
CREATE TRIGGER "TAB_BALANCE_ACCOUNT_CHECK_U"
BEFORE UPDATE OF "CONFIRM_MONEY", "CUR_MONEY", "LAST_BALANCE_ORDER", "CENTER_NAME", "SITE_NAME" ON "TAB_BALANCE_ACCOUNT"
FOR EACH ROW WHEN (pg_trigger_depth() = 0
                   OR NEW."CENTER_NAME" IS DISTINCT FROM OLD."CENTER_NAME"
                   OR NEW."SITE_NAME" IS DISTINCT FROM OLD."SITE_NAME")
EXECUTE FUNCTION "TAB_BALANCE_ACCOUNT_CHECK"();

CREATE FUNCTION "TAB_BALANCE_ACCOUNT_KEEP"() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
    IF coalesce(OLD."LAST_BALANCE_ORDER", 0) <> 0 OR OLD."CONFIRM_MONEY" <> 0 OR OLD."CUR_MONEY" <> 0
       OR EXISTS (SELECT 1 FROM "TAB_BALANCE_DETAIL" d
                  WHERE d."CENTER_NAME" = OLD."CENTER_NAME" AND d."SITE_NAME" = OLD."SITE_NAME") THEN
        RAISE EXCEPTION '%', '已有结算明细的帐户不能删除，请停用该帐户！';
    END IF;
    RETURN OLD;
END
$$;

CREATE TRIGGER "TAB_BALANCE_ACCOUNT_KEEP_D" BEFORE DELETE ON "TAB_BALANCE_ACCOUNT"
FOR EACH ROW EXECUTE FUNCTION "TAB_BALANCE_ACCOUNT_KEEP"();

-- Monthly snapshots: one TAB_BALANCE_TIME_SITE row per account at select_time; taking the same
-- time again replaces that snapshot. The balance at the time is the after balance of the account's
-- last booked detail dated at or before it (0 without one); current = the balances as they stand.
CREATE FUNCTION "BALANCE_TAKE_SNAPSHOT"(select_time timestamp(0), current_balances boolean) RETURNS bigint
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
DECLARE
    written bigint;
BEGIN
    IF current_balances THEN
        INSERT INTO "TAB_BALANCE_TIME_SITE" AS t ("SELECT_TIME", "CENTER_NAME", "SITE_NAME", "BALANCE_TIME", "BALANCE_CUR_TIME")
        SELECT select_time, a."CENTER_NAME", a."SITE_NAME", a."CONFIRM_MONEY", a."CUR_MONEY" FROM "TAB_BALANCE_ACCOUNT" a
        ON CONFLICT ("SELECT_TIME", "CENTER_NAME", "SITE_NAME") DO UPDATE SET
            "BALANCE_TIME" = EXCLUDED."BALANCE_TIME", "BALANCE_CUR_TIME" = EXCLUDED."BALANCE_CUR_TIME";
    ELSE
        INSERT INTO "TAB_BALANCE_TIME_SITE" AS t ("SELECT_TIME", "CENTER_NAME", "SITE_NAME", "BALANCE_TIME", "BALANCE_CUR_TIME")
        SELECT select_time, a."CENTER_NAME", a."SITE_NAME", coalesce(l."BALANCE_BACK_CONFIRM_MONEY", 0),
               coalesce(l."BALANCE_BACK_CUR_MONEY", 0)
        FROM "TAB_BALANCE_ACCOUNT" a
        LEFT JOIN LATERAL (SELECT d."BALANCE_BACK_CONFIRM_MONEY", d."BALANCE_BACK_CUR_MONEY" FROM "TAB_BALANCE_DETAIL" d
                           WHERE d."SITE_NAME" = a."SITE_NAME" AND d."CENTER_NAME" = a."CENTER_NAME"
                             AND d."BL_LEDGER" = 1 AND d."BALANCE_DATE" <= select_time
                           ORDER BY d."BALANCE_ORDER" DESC LIMIT 1) l ON true
        ON CONFLICT ("SELECT_TIME", "CENTER_NAME", "SITE_NAME") DO UPDATE SET
            "BALANCE_TIME" = EXCLUDED."BALANCE_TIME", "BALANCE_CUR_TIME" = EXCLUDED."BALANCE_CUR_TIME";
    END IF;
    GET DIAGNOSTICS written = ROW_COUNT;
    RETURN written;
END
$$;
