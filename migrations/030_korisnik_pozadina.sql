ALTER TABLE korisnici ADD COLUMN lokalna_pozadina TEXT DEFAULT '';
ALTER TABLE korisnici ADD COLUMN lokalna_pozadina_opacity TEXT DEFAULT '50';
ALTER TABLE korisnici ADD COLUMN lokalna_pozadina_blur TEXT DEFAULT '12';
