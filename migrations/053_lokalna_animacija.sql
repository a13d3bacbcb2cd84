ALTER TABLE korisnici ADD COLUMN lokalna_animacija TEXT;
