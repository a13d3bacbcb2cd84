INSERT OR IGNORE INTO podesavanja (kljuc, vrednost) VALUES ('globalna_tema', 'tamna');

ALTER TABLE korisnici ADD COLUMN lokalna_tema TEXT;
ALTER TABLE korisnici ADD COLUMN koristi_lokalnu_temu INTEGER NOT NULL DEFAULT 0;
