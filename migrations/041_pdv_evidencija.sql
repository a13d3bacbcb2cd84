CREATE TABLE IF NOT EXISTS pdv_kir (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    datum_prometa DATE NOT NULL,
    datum_knjizenja DATE NOT NULL,
    broj_dokumenta TEXT NOT NULL,
    kupac_naziv TEXT NOT NULL,
    kupac_pib TEXT,
    kupac_mesto TEXT,
    osnovica_opsta REAL NOT NULL DEFAULT 0,
    pdv_opsta REAL NOT NULL DEFAULT 0,
    osnovica_posebna REAL NOT NULL DEFAULT 0,
    pdv_posebna REAL NOT NULL DEFAULT 0,
    osloboden_sa_pravom REAL NOT NULL DEFAULT 0,
    osloboden_bez_prava REAL NOT NULL DEFAULT 0,
    ukupno REAL NOT NULL DEFAULT 0,
    napomena TEXT,
    datum_unosa DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS pdv_kpr (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    datum_prometa DATE NOT NULL,
    datum_knjizenja DATE NOT NULL,
    datum_placanja DATE,
    broj_dokumenta TEXT NOT NULL,
    dobavljac_naziv TEXT NOT NULL,
    dobavljac_pib TEXT,
    dobavljac_mesto TEXT,
    osnovica_opsta REAL NOT NULL DEFAULT 0,
    pdv_opsta REAL NOT NULL DEFAULT 0,
    osnovica_posebna REAL NOT NULL DEFAULT 0,
    pdv_posebna REAL NOT NULL DEFAULT 0,
    pdv_bez_odbitka REAL NOT NULL DEFAULT 0,
    osloboden_nabavka REAL NOT NULL DEFAULT 0,
    ukupno REAL NOT NULL DEFAULT 0,
    napomena TEXT,
    datum_unosa DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);
