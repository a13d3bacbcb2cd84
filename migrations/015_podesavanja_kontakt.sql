INSERT OR IGNORE INTO podesavanja (kljuc, vrednost) VALUES
    ('adresa', ''),
    ('telefon', ''),
    ('pib', '');
