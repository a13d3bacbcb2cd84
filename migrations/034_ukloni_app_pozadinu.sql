-- The background is chosen per user now; the shop-wide background keys are gone.
DELETE FROM podesavanja
WHERE kljuc IN ('app_pozadina', 'app_pozadina_opacity', 'app_pozadina_blur', 'app_pozadina_blur_pozadine');
