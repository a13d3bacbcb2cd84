INSERT OR IGNORE INTO podesavanja (kljuc, vrednost) VALUES
    ('app_pozadina', ''),
    ('app_pozadina_opacity', '50'),
    ('app_pozadina_blur', '12');
