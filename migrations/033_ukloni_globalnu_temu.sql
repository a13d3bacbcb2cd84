-- The theme is chosen per user now; the shop-wide theme keys are gone.
DELETE FROM podesavanja WHERE kljuc IN ('globalna_tema', 'tema', 'tema_pre_slike');
