INSERT OR IGNORE INTO podesavanja (kljuc, vrednost) VALUES
    ('topbar_logo_slika', '1'),
    ('topbar_logo_tekst', '1');
