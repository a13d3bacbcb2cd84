-- The purchase price moves out of the article table: rebuild it without the column.
CREATE TABLE artikli_novi (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kategorija_id INTEGER REFERENCES kategorije(id) ON DELETE SET NULL,
    naziv TEXT NOT NULL,
    opis TEXT,
    kolicina INTEGER NOT NULL DEFAULT 0,
    kolicina_min INTEGER NOT NULL DEFAULT 0,
    lokacija TEXT,
    prodajna_cena REAL NOT NULL DEFAULT 0,
    napomena TEXT,
    datum_unosa DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

INSERT INTO artikli_novi (id, kategorija_id, naziv, opis, kolicina, kolicina_min, lokacija,
                          prodajna_cena, napomena, datum_unosa)
SELECT id, kategorija_id, naziv, opis, kolicina, kolicina_min, lokacija,
       prodajna_cena, napomena, datum_unosa
FROM artikli;

-- Keep the id counter, so ids of deleted articles are never handed out again.
INSERT INTO sqlite_sequence (name, seq)
SELECT 'artikli_novi', seq FROM sqlite_sequence
WHERE name = 'artikli' AND NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'artikli_novi');
UPDATE sqlite_sequence SET seq = (SELECT seq FROM sqlite_sequence WHERE name = 'artikli')
WHERE name = 'artikli_novi' AND EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'artikli');

DROP TABLE artikli;
ALTER TABLE artikli_novi RENAME TO artikli;

CREATE TABLE IF NOT EXISTS nabavke (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    dobavljac_id INTEGER REFERENCES dobavljaci(id) ON DELETE SET NULL,
    broj_nabavke TEXT UNIQUE,
    napomena TEXT,
    ukupno REAL NOT NULL DEFAULT 0,
    datum DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS stavke_nabavke (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    nabavka_id INTEGER NOT NULL REFERENCES nabavke(id) ON DELETE CASCADE,
    artikal_id INTEGER NOT NULL REFERENCES artikli(id) ON DELETE RESTRICT,
    kolicina INTEGER NOT NULL DEFAULT 1,
    cena_po_komadu REAL NOT NULL,
    ukupno REAL NOT NULL
);
