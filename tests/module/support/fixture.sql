-- A small network for form tests, in plain SQLite (run after the schema and the ledger rules).
--
--   revu (财务中心, headquarters)
--   └─ 上海 (财务中心)
--      ├─ voziva (二级财务中心)
--      │  └─ 庚站 (网点)
--      └─ divido (中心, distribution)
--         ├─ 甲站 (网点) ── 子站 (二级网点)
--         ├─ 乙站, 丙站, 丁站, 戊站 (网点)
--         └─ 己站 (网点, settles with voziva)
--
-- Accounts at divido: 甲站 (enabled, balance 1500 booked by details), 乙站 (disabled).
-- divido holds an account at 上海, 上海 at revu; 甲站 keeps 子站's account as its center.

INSERT INTO TAB_SITE (SITE_NAME, SITE_CODE, SITE_NAME2, TYPE, TYPE_KIND, SUPERIOR_SITE,
                      SUPERIOR_FINANCE_CENTER, SUPERIOR_TWO_FINANCE_CENTER, AREA_NAME, RANGE_NAME) VALUES
  ('revu',   '100001', '总部结算中心',     '财务中心',     NULL,     NULL,     'revu',   'revu',   '华东片区', '一区'),
  ('上海',   '100002', '上海结算有限公司', '财务中心',     NULL,     'revu',   '上海',   '上海',   '华东片区', '一区'),
  ('voziva', '100003', 'voziva结算分公司', '二级财务中心', NULL,     '上海',   'voziva', '上海',   '华东片区', '一区'),
  ('divido', '100004', 'divido分拨有限公司', '中心',       NULL,     '上海',   '上海',   '上海',   '华南片区', '一区'),
  ('甲站',   '100005', '甲站快递有限公司', '网点',         '加盟部', 'divido', '上海',   '上海',   '华南片区', '一区'),
  ('乙站',   '100006', '乙站快递有限公司', '网点',         '营业部', 'divido', '上海',   '上海',   '华南片区', '一区'),
  ('丙站',   '100007', '丙站快递有限公司', '网点',         '加盟部', 'divido', '上海',   '上海',   '华北片区', '二区'),
  ('丁站',   '100008', '丁站快递有限公司', '网点',         '加盟部', 'divido', '上海',   '上海',   '华北片区', '二区'),
  ('戊站',   '100009', '戊站快递有限公司', '网点',         '营业部', 'divido', '上海',   '上海',   '华南片区', '一区'),
  ('己站',   '100010', '己站快递有限公司', '网点',         '加盟部', 'divido', 'voziva', '上海',   '华南片区', '一区'),
  ('子站',   '100011', '子站快递有限公司', '二级网点',     '加盟部', '甲站',   '上海',   '上海',   '华南片区', '一区'),
  ('庚站',   '100012', '庚站快递有限公司', '网点',         '加盟部', 'voziva', 'voziva', '上海',   '华东片区', '一区');

INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE, WATCH_MONEY, CLOSE_MONEY,
                                 BL_JUDGE_WATCH, BL_NOT_NOTICE, ABATE_TIME, REMARK) VALUES
  ('revu',   '上海',   1, '2023-01-02 08:00:00', 10000, -5000, 1, 0, NULL, NULL),
  ('上海',   'divido', 1, '2023-02-03 08:00:00', 5000,  -2000, 1, 0, NULL, NULL),
  ('上海',   'voziva', 1, '2023-02-03 08:00:00', 5000,  -2000, 1, 0, NULL, NULL),
  ('divido', '甲站',   1, '2023-03-04 09:30:00', 800,   -300,  1, 0, NULL, '老客户'),
  ('divido', '乙站',   0, '2023-03-05 10:00:00', 600,   -200,  1, 1, '2023-04-01 12:00:00', '暂停'),
  ('甲站',   '子站',   1, '2023-05-06 11:00:00', 100,   0,     1, 0, NULL, NULL);

-- Balances come from booked details only.
INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY,
                                FINANCE_DATE, SOURCE_TYPE, CENTER_NAME, SITE_NAME, BL_CONFIRM, BALANCE_SITE,
                                OPERATA_DATE) VALUES
  ('{FT-0001}', '2023-03-10 10:00:00', '存款', 2000, 2000, '2023-03-10 10:00:00', '用户', 'divido', '甲站', 1,
   'divido', '2023-03-10 10:00:00'),
  ('{FT-0002}', '2023-03-11 10:00:00', '收中转费', -500, -500, '2023-03-11 10:00:00', '用户', 'divido', '甲站', 1,
   'divido', '2023-03-11 10:00:00');

INSERT INTO TAB_BALANCE_TYPE (BALANCE_TYPE, SUM_NAME, SUM_NAME2, BL_INPUT, BL_INC, SORT_ORDER) VALUES
  ('存款', '存款', '存款', 0, 1, 1),
  ('收中转费', '中转费', '中转费', 1, 0, 2);

INSERT INTO TAB_TRANS_TYPE (BALANCE_CODE, BALANCE_TYPE, BL_OPEN, CUR_MONEY, START_MONEY, CHARGE_FEE) VALUES
  ('01', '货款', 1, 100, 1000, 2),
  ('02', '押金', 1, 500, 2000, 5),
  ('03', '罚款', 0, 50, 0, 0),
  ('04', '其他', 1, 0, 500, 1);

INSERT INTO TAB_BALANCE_FEE (CENTER_NAME, SITE_NAME, FEE1, FEE2, FEE3, FEE4, FEE5, FEE6) VALUES
  ('divido', '甲站', 100, 50, 30, 200, 10, 0),
  ('divido', '乙站', 120, 0,  30, 150, 10, 0),
  ('divido', '丙站', 80,  20, 30, 100, 10, 0),
  ('上海',   'divido', 1000, 500, 300, 0, 100, 0);

INSERT INTO TAB_EMPLOYEE (EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, EMPLOYEE_TYPE, USER_TYPE, BL_OPEN) VALUES
  ('0001', '总部财务', 'revu', '财务', '1', 1),
  ('1001', '分拨会计', 'divido', '财务', '1', 1),
  ('1002', '分拨审计', 'divido', '财务', '2', 1),
  ('2001', '甲站出纳', '甲站', '出纳', '1', 1);
