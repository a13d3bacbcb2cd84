INSERT OR IGNORE INTO podesavanja (kljuc, vrednost) VALUES
    ('login_pozadina_blur_pozadine', '0'),
    ('login_pozadina_blur_kartice', '12'),
    ('login_pozadina_opacity', '50');
