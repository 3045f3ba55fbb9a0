-- The functions the PostgreSQL printer emits, in the schema "ora". Run on every database the
-- translator's text runs on (idempotent; concurrent runs wait for each other).
--
-- Storage: DATE is timestamp(0), NUMBER is numeric, VARCHAR2 is varchar; '' is never stored (NULL).
-- The database is created with the C collation, so text compares by code point as on SQLite; the
-- clerk's order (GBK bytes) is asked for explicitly through ora.gbk_key and the GBK aggregates.
BEGIN;
SET LOCAL client_min_messages = warning;
DO $check$
BEGIN
    PERFORM pg_advisory_xact_lock(736174);
    IF (SELECT datcollate FROM pg_database WHERE datname = current_database()) NOT IN ('C', 'POSIX') THEN
        RAISE EXCEPTION '数据库的排序规则必须是 C（CREATE DATABASE ... LC_COLLATE ''C'' TEMPLATE template0）';
    END IF;
    IF pg_encoding_to_char((SELECT encoding FROM pg_database WHERE datname = current_database())) <> 'UTF8' THEN
        RAISE EXCEPTION '数据库的编码必须是 UTF8';
    END IF;
END
$check$;

CREATE SCHEMA IF NOT EXISTS ora;

-- Volatile: PostgreSQL folds an immutable call with constant arguments even in a CASE branch not taken.
CREATE OR REPLACE FUNCTION ora.fail(message text) RETURNS text
LANGUAGE plpgsql VOLATILE PARALLEL SAFE AS $$ BEGIN RAISE EXCEPTION '%', message; END $$;


-- sysdate: one moment per statement, local time of the session's time zone; ora.now, when the
-- session sets it, is the server's own clock (demo and test databases run at a chosen time).
CREATE OR REPLACE FUNCTION ora.sysdate() RETURNS timestamp(0)
LANGUAGE sql STABLE PARALLEL SAFE AS $$
    SELECT coalesce(nullif(current_setting('ora.now', true), '')::timestamp(0),
                    date_trunc('second', statement_timestamp()::timestamp)::timestamp(0))
$$;

-- Fifteen significant digits: what division, averages and date differences keep (as on SQLite).
CREATE OR REPLACE FUNCTION ora.num15(x numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT CASE WHEN x = 0 THEN 0::numeric
                ELSE trim_scale(round(x, 14 - floor(log(abs(x)))::int)) END
$$;

CREATE OR REPLACE FUNCTION ora.div(a numeric, b numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT ora.num15(a / b) $$;

CREATE OR REPLACE FUNCTION ora.mod(a numeric, b numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT CASE WHEN b = 0 THEN a ELSE mod(a, b) END $$;

-- A number as Oracle writes it in text: no trailing zeros, no zero before the point (.5, -.25).
CREATE OR REPLACE FUNCTION ora.num_text(x numeric) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT CASE WHEN x <> 0 AND abs(x) < 1 THEN replace(trim_scale(x)::text, '0.', '.')
                ELSE trim_scale(x)::text END
$$;

-- A date as text: the session's date format of the original database.
CREATE OR REPLACE FUNCTION ora.date_text(d timestamp) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT to_char(d, 'YYYY-MM-DD HH24:MI:SS') $$;

-- DATE arithmetic in days, to the second.
CREATE OR REPLACE FUNCTION ora.date_add(d timestamp, days numeric) RETURNS timestamp(0)
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT (d + round(days * 86400) * interval '1 second')::timestamp(0)
$$;

CREATE OR REPLACE FUNCTION ora.date_sub(d timestamp, days numeric) RETURNS timestamp(0)
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT (d - round(days * 86400) * interval '1 second')::timestamp(0)
$$;

CREATE OR REPLACE FUNCTION ora.date_diff(a timestamp, b timestamp) RETURNS numeric
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT ora.num15(extract(epoch FROM (a - b)) / 86400)
$$;

-- to_date with Oracle's masks (PostgreSQL's to_timestamp reads them alike); the time zone is fixed
-- so that the wall-clock time read is the time stored.
CREATE OR REPLACE FUNCTION ora.to_date(t text, mask text DEFAULT 'YYYY-MM-DD HH24:MI:SS') RETURNS timestamp(0)
LANGUAGE sql STABLE STRICT PARALLEL SAFE SET timezone = 'UTC' AS $$
    SELECT CASE WHEN t = '' OR mask = '' THEN NULL ELSE to_timestamp(t, mask)::timestamp(0) END
$$;

CREATE OR REPLACE FUNCTION ora.to_char_date(d timestamp, mask text DEFAULT 'YYYY-MM-DD HH24:MI:SS') RETURNS text
LANGUAGE sql STABLE STRICT PARALLEL SAFE AS $$ SELECT nullif(to_char(d, mask), '') $$;

CREATE OR REPLACE FUNCTION ora.to_char_num(x numeric) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT ora.num_text(x) $$;

CREATE OR REPLACE FUNCTION ora.to_char_num(x numeric, mask text) RETURNS text
LANGUAGE sql STABLE STRICT PARALLEL SAFE AS $$ SELECT nullif(to_char(x, mask), '') $$;

-- Text that is not a number fails when a row is read, not when the statement is planned (a statement
-- that reads no row does not fail): PL/pgSQL and stable, so PostgreSQL neither inlines nor folds it.
CREATE OR REPLACE FUNCTION ora.to_number(t text) RETURNS numeric
LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE AS $$ BEGIN RETURN trim_scale(nullif(trim(t), '')::numeric); END $$;

-- With a mask: group separators are dropped.
CREATE OR REPLACE FUNCTION ora.to_number(t text, mask text) RETURNS numeric
LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE AS $$ BEGIN RETURN trim_scale(nullif(trim(replace(t, ',', '')), '')::numeric); END $$;

-- to_char of a value whose type the translator could not tell: text as it is, or a number by a mask.
CREATE OR REPLACE FUNCTION ora.to_char_text(t text) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT nullif(t, '') $$;

CREATE OR REPLACE FUNCTION ora.to_char_text(t text, mask text) RETURNS text
LANGUAGE sql STABLE STRICT PARALLEL SAFE AS $$ SELECT nullif(to_char(ora.to_number(t), mask), '') $$;

-- add_months: the last day of a month stays the last day; a day the target month lacks becomes its last.
CREATE OR REPLACE FUNCTION ora.add_months(d timestamp, n numeric) RETURNS timestamp(0)
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT CASE
        WHEN d::date = (date_trunc('month', d) + interval '1 month - 1 day')::date
        THEN (date_trunc('month', d) + make_interval(months => trunc(n)::int + 1) - interval '1 day'
              + (d - date_trunc('day', d)))::timestamp(0)
        ELSE (d + make_interval(months => trunc(n)::int))::timestamp(0) END
$$;

CREATE OR REPLACE FUNCTION ora.last_day(d timestamp) RETURNS timestamp(0)
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT (date_trunc('month', d) + interval '1 month - 1 day' + (d - date_trunc('day', d)))::timestamp(0)
$$;

CREATE OR REPLACE FUNCTION ora.months_between(a timestamp, b timestamp) RETURNS numeric
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT CASE
        WHEN extract(day FROM a) = extract(day FROM b)
          OR (a::date = ora.last_day(a)::date AND b::date = ora.last_day(b)::date)
        THEN (extract(year FROM a) - extract(year FROM b)) * 12 + extract(month FROM a) - extract(month FROM b)
        ELSE ora.num15((extract(year FROM a) - extract(year FROM b)) * 12 + extract(month FROM a) - extract(month FROM b)
                       + ((extract(day FROM a) - extract(day FROM b))
                          + (extract(epoch FROM (a - date_trunc('day', a))) - extract(epoch FROM (b - date_trunc('day', b)))) / 86400) / 31)
        END
$$;

CREATE OR REPLACE FUNCTION ora.trunc_date(d timestamp, fmt text DEFAULT 'DD') RETURNS timestamp(0)
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
BEGIN
    CASE upper(fmt)
        WHEN 'DD', 'DDD', 'J' THEN RETURN date_trunc('day', d);
        WHEN 'MM', 'MON', 'MONTH', 'RM' THEN RETURN date_trunc('month', d);
        WHEN 'YYYY', 'YEAR', 'YY', 'Y', 'SYYYY' THEN RETURN date_trunc('year', d);
        WHEN 'HH', 'HH24', 'HH12' THEN RETURN date_trunc('hour', d);
        WHEN 'MI' THEN RETURN date_trunc('minute', d);
        ELSE RAISE EXCEPTION 'trunc: date format not supported: ''%''', fmt;
    END CASE;
END
$$;

CREATE OR REPLACE FUNCTION ora.round_date(d timestamp, fmt text DEFAULT 'DD') RETURNS timestamp(0)
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
BEGIN
    IF upper(fmt) <> 'DD' THEN
        RAISE EXCEPTION 'round: date format not supported: ''%''', fmt;
    END IF;
    RETURN date_trunc('day', d) + CASE WHEN extract(hour FROM d) >= 12 THEN interval '1 day' ELSE interval '0' END;
END
$$;

CREATE OR REPLACE FUNCTION ora.sys_guid() RETURNS text
LANGUAGE sql VOLATILE PARALLEL SAFE AS $$ SELECT upper(replace(gen_random_uuid()::text, '-', '')) $$;

-- Characters, not bytes; positions and lengths as Oracle counts them.
CREATE OR REPLACE FUNCTION ora.instr(s text, sub text, pos numeric, occ numeric DEFAULT 1) RETURNS integer
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
DECLARE
    p integer := trunc(pos);
    o integer := trunc(occ);
    n integer := length(s);
    m integer := length(sub);
    c integer;
BEGIN
    IF s = '' OR sub = '' THEN RETURN NULL; END IF;
    IF p = 0 THEN RETURN 0; END IF;
    IF o < 1 THEN RAISE EXCEPTION 'instr: occurrence must be greater than zero'; END IF;
    IF p > 0 THEN
        c := p;
        WHILE c <= n - m + 1 LOOP
            IF substr(s, c, m) = sub THEN
                o := o - 1;
                IF o = 0 THEN RETURN c; END IF;
            END IF;
            c := c + 1;
        END LOOP;
    ELSE
        c := n + p + 1;
        WHILE c >= 1 LOOP
            IF substr(s, c, m) = sub THEN
                o := o - 1;
                IF o = 0 THEN RETURN c; END IF;
            END IF;
            c := c - 1;
        END LOOP;
    END IF;
    RETURN 0;
END
$$;

CREATE OR REPLACE FUNCTION ora.substr(s text, pos numeric) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT nullif(CASE WHEN trunc(pos) > 0 THEN substr(s, trunc(pos)::int)
                       WHEN trunc(pos) = 0 THEN s
                       WHEN -trunc(pos) <= length(s) THEN substr(s, length(s) + trunc(pos)::int + 1)
                  END, '')
$$;

CREATE OR REPLACE FUNCTION ora.substr(s text, pos numeric, len numeric) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT CASE WHEN trunc(len) < 1 THEN NULL
                ELSE nullif(CASE WHEN trunc(pos) > 0 THEN substr(s, trunc(pos)::int, trunc(len)::int)
                                 WHEN trunc(pos) = 0 THEN substr(s, 1, trunc(len)::int)
                                 WHEN -trunc(pos) <= length(s) THEN substr(s, length(s) + trunc(pos)::int + 1, trunc(len)::int)
                            END, '') END
$$;

CREATE OR REPLACE FUNCTION ora.replace(s text, from_text text, to_text text DEFAULT NULL) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN s IS NULL THEN NULL
                WHEN from_text IS NULL OR from_text = '' THEN nullif(s, '')
                ELSE nullif(replace(s, from_text, coalesce(to_text, '')), '') END
$$;

CREATE OR REPLACE FUNCTION ora.lpad(s text, width numeric, fill text DEFAULT ' ') RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN trunc(width) > 4000 THEN ora.fail('lpad/rpad: length too large')
                ELSE nullif(lpad(s, trunc(width)::int, fill), '') END
$$;

CREATE OR REPLACE FUNCTION ora.rpad(s text, width numeric, fill text DEFAULT ' ') RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN trunc(width) > 4000 THEN ora.fail('lpad/rpad: length too large')
                ELSE nullif(rpad(s, trunc(width)::int, fill), '') END
$$;

-- The clerk's text order: the GBK bytes of the text, characters GBK lacks counting as '?', then
-- the text's own bytes (code point order) so that different texts never tie. The 0 byte between
-- the two parts keeps a text before every longer text it begins.
CREATE OR REPLACE FUNCTION ora.gbk_key(t text) RETURNS bytea
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
DECLARE
    k bytea := '\x'::bytea;
    ch text;
BEGIN
    BEGIN
        RETURN convert_to(t, 'GBK') || '\x00'::bytea || convert_to(t, 'UTF8');
    EXCEPTION WHEN untranslatable_character THEN
        NULL;
    END;
    FOREACH ch IN ARRAY regexp_split_to_array(t, '') LOOP
        BEGIN
            k := k || convert_to(ch, 'GBK');
        EXCEPTION WHEN untranslatable_character THEN
            k := k || '\x3f'::bytea;
        END;
    END LOOP;
    RETURN k || '\x00'::bytea || convert_to(t, 'UTF8');
END
$$;

CREATE OR REPLACE FUNCTION ora.gbk_least(a text, b text) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT CASE WHEN ora.gbk_key(b) < ora.gbk_key(a) THEN b ELSE a END
$$;

CREATE OR REPLACE FUNCTION ora.gbk_greatest(a text, b text) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT CASE WHEN ora.gbk_key(b) > ora.gbk_key(a) THEN b ELSE a END
$$;

CREATE OR REPLACE AGGREGATE ora.min_gbk(text) (
    SFUNC = ora.gbk_least, STYPE = text, COMBINEFUNC = ora.gbk_least, PARALLEL = SAFE);

CREATE OR REPLACE AGGREGATE ora.max_gbk(text) (
    SFUNC = ora.gbk_greatest, STYPE = text, COMBINEFUNC = ora.gbk_greatest, PARALLEL = SAFE);

-- The walk of a hierarchical query: a row's place as a fixed-width step of its path, so that a
-- path never holds one step inside another and paths sort depth-first.
CREATE OR REPLACE FUNCTION ora.path_step(id tid) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT lpad(((id::text::point)[0]::bigint * 65536 + (id::text::point)[1]::bigint)::text, 19, '0') || '/'
$$;

COMMIT;
