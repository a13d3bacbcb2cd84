-- The one display name of a client: the company name when there is one, otherwise
-- "first last" with missing parts left out.
CREATE VIEW IF NOT EXISTS klijent_prikaz AS
SELECT
    id,
    CASE
        WHEN naziv_firme IS NOT NULL AND naziv_firme <> '' THEN naziv_firme
        ELSE TRIM(COALESCE(ime, '') || ' ' || COALESCE(prezime, ''))
    END AS naziv
FROM klijenti;
