CREATE TABLE IF NOT EXISTS pdv_stope (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    naziv TEXT NOT NULL,
    stopa REAL NOT NULL,
    oznaka TEXT NOT NULL,
    aktivna INTEGER NOT NULL DEFAULT 1,
    redosled INTEGER NOT NULL DEFAULT 0,
    datum_unosa DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

-- One statement, so the emptiness test holds for all three rows together.
INSERT INTO pdv_stope (naziv, stopa, oznaka, redosled)
SELECT column1, column2, column3, column4
FROM (VALUES
    ('Opšta stopa', 20.0, 'opsta', 1),
    ('Posebna stopa', 10.0, 'posebna', 2),
    ('Oslobođeno (0%)', 0.0, 'oslobodjeno', 3))
WHERE NOT EXISTS (SELECT 1 FROM pdv_stope);
