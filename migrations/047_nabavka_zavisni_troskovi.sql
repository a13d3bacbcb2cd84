ALTER TABLE nabavke ADD COLUMN metod_raspodele TEXT;

CREATE TABLE IF NOT EXISTS nabavka_troskovi (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    nabavka_id INTEGER NOT NULL REFERENCES nabavke(id) ON DELETE CASCADE,
    naziv TEXT NOT NULL,
    iznos REAL NOT NULL DEFAULT 0
);

CREATE INDEX IF NOT EXISTS idx_nabavka_troskovi_nabavka ON nabavka_troskovi (nabavka_id);
