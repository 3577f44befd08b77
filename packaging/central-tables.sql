-- The central tables that ocentral_repl_fixer reads, and one replicated table as an example.
-- The server must run with lower_case_table_names=1 (the program spells PHARMACY and
-- Pharmacy); the tables should be InnoDB.

-- The pharmacies: ID > 0 is a pharmacy; NAME is shown in the window's list.
CREATE TABLE PHARMACY (
  ID INT NOT NULL PRIMARY KEY,
  NAME VARCHAR(100)
) ENGINE=InnoDB CHARACTER SET cp1251;

-- Settings per pharmacy: "VirtualHost" (host of the pharmacy's Firebird server; empty:
-- the database file is opened on this machine), "Orvx2DBPath" (the folder of its
-- Orvenix.gdb on that host) and, when the pharmacy has a Firebird user of its own,
-- "FirebirdUserName" and "FirebirdPassword".
CREATE TABLE PHARMACY_SETTINGS (
  PHARM_ID INT NOT NULL,
  SETTING_NAME VARCHAR(50) NOT NULL,
  SETTING_VALUE VARCHAR(255),
  PRIMARY KEY (PHARM_ID, SETTING_NAME)
) ENGINE=InnoDB CHARACTER SET cp1251;

INSERT INTO PHARMACY VALUES (12, 'Аптека „Център“');
INSERT INTO PHARMACY_SETTINGS VALUES
  (12, 'VirtualHost', 'pharmacy12.example.lan'),
  (12, 'Orvx2DBPath', 'D:\\Orvenix\\Data\\');

-- A replicated table: the pharmacy table's name and columns (as its REPL_TABLES lists it),
-- with PHARM_ID added. A transfer replaces rows by (PHARM_ID, ID), page by page with
-- "DELETE ... WHERE PHARM_ID = p AND ID IN (...)": the key below keeps those deletes fast.
-- A central table without PHARM_ID is shared by all pharmacies (see the README).
CREATE TABLE ARTICLE (
  ID INT NOT NULL,
  NAME VARCHAR(80),
  DESCRIPTION VARCHAR(200),
  PRICE NUMERIC(9,2),
  PHARM_ID INT NOT NULL,
  PRIMARY KEY (PHARM_ID, ID)
) ENGINE=InnoDB CHARACTER SET cp1251;

-- The central user: reads and writes the tables, and scheduled runs create and widen the
-- tables <table>_<pharmacy id>.
-- CREATE USER 'WebDivaraUser'@'%' IDENTIFIED BY 'change-me';
-- GRANT SELECT, INSERT, DELETE, CREATE, ALTER ON WebDivarzArudeze.* TO 'WebDivaraUser'@'%';
