ALTER TABLE korisnici ADD COLUMN lokalna_pozadina_glass_opacity TEXT DEFAULT '10';
