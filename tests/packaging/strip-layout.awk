# From ImageMagick's txt: dump of the figures strip: its text lines (bands of
# rows with dark pixels, between its borders) and where the first two words
# of each start, the label and its figure, which stand where they stand
# whatever the figures say.
NR > 1 {
  split($0, a, /[ ,:()]+/)
  x = a[1]; y = a[2]; r = a[4]; g = a[5]; b = a[6]
  if (x >= 6 && x <= 322 && r + g + b < 300) { ink[y, x] = 1; row[y] = 1 }
  if (y > maxy) maxy = y
}
END {
  y = 0
  while (y <= maxy) {
    if (!(y in row)) { y++; continue }
    top = y
    while ((y + 1) in row) y++
    line = "rows " top "-" y ":"
    prev = -10
    words = 0
    for (x = 6; x <= 322; x++) {
      hit = 0
      for (yy = top; yy <= y; yy++) if ((yy, x) in ink) hit = 1
      if (hit) {
        if (x - prev > 3 && words++ < 2) line = line " " x
        prev = x
      }
    }
    print line
    y++
  }
}
