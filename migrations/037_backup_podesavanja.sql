INSERT OR IGNORE INTO podesavanja (kljuc, vrednost) VALUES
    ('backup_interval_sati', '24'),
    ('backup_broj_kopija', '7');
