-- A client may be a company only, so first and last name become optional.
CREATE TABLE klijenti_novi (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    ime TEXT,
    prezime TEXT,
    naziv_firme TEXT,
    pib TEXT,
    telefon TEXT,
    email TEXT,
    napomena TEXT,
    datum_unosa DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

INSERT INTO klijenti_novi (id, ime, prezime, naziv_firme, pib, telefon, email, napomena, datum_unosa)
SELECT id, ime, prezime, naziv_firme, pib, telefon, email, napomena, datum_unosa FROM klijenti;

INSERT INTO sqlite_sequence (name, seq)
SELECT 'klijenti_novi', seq FROM sqlite_sequence
WHERE name = 'klijenti' AND NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'klijenti_novi');
UPDATE sqlite_sequence SET seq = (SELECT seq FROM sqlite_sequence WHERE name = 'klijenti')
WHERE name = 'klijenti_novi' AND EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'klijenti');

DROP TABLE klijenti;
ALTER TABLE klijenti_novi RENAME TO klijenti;
