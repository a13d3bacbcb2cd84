-- A category without a code gets the first four characters of its name, spaces removed,
-- upper-cased (UPPER changes only a-z, so letters like č stay as they are).
UPDATE kategorije
SET kod = UPPER(SUBSTR(REPLACE(naziv, ' ', ''), 1, 4))
WHERE (kod IS NULL OR kod = '')
  AND naziv IS NOT NULL AND naziv <> '';
