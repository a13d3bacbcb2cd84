ALTER TABLE korisnici ADD COLUMN lokalni_hover TEXT;
