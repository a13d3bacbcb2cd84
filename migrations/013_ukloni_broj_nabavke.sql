-- Purchases no longer carry a number of their own: rebuild the table without it.
CREATE TABLE nabavke_nove (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    dobavljac_id INTEGER REFERENCES dobavljaci(id) ON DELETE SET NULL,
    napomena TEXT,
    ukupno REAL NOT NULL DEFAULT 0,
    datum DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

INSERT INTO nabavke_nove (id, dobavljac_id, napomena, ukupno, datum)
SELECT id, dobavljac_id, napomena, ukupno, datum FROM nabavke;

INSERT INTO sqlite_sequence (name, seq)
SELECT 'nabavke_nove', seq FROM sqlite_sequence
WHERE name = 'nabavke' AND NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'nabavke_nove');
UPDATE sqlite_sequence SET seq = (SELECT seq FROM sqlite_sequence WHERE name = 'nabavke')
WHERE name = 'nabavke_nove' AND EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'nabavke');

DROP TABLE nabavke;
ALTER TABLE nabavke_nove RENAME TO nabavke;
