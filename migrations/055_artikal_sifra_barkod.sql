ALTER TABLE artikli ADD COLUMN sifra TEXT;
ALTER TABLE artikli ADD COLUMN barkod TEXT;

-- Codes are optional: only codes actually given must be unique.
CREATE UNIQUE INDEX IF NOT EXISTS idx_artikli_sifra ON artikli (sifra) WHERE sifra IS NOT NULL;
CREATE UNIQUE INDEX IF NOT EXISTS idx_artikli_barkod ON artikli (barkod) WHERE barkod IS NOT NULL;
