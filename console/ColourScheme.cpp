// The colour scheme record and the box style table.
#include "console/ColourScheme.h"

// Holds both tables as function-local statics, built on first use and returned by reference, so a
// change made through Scheme() reaches later readers.
ColourScheme& Scheme() {
  static ColourScheme scheme;
  return scheme;
}

const BoxChars& BoxStyleChars(int Style) {
  static const BoxChars styles[6] = {
      {218, 196, 191, 179, 180, 217, 192, 195, 179, 196},  // 1 single
      {201, 205, 187, 186, 185, 188, 200, 204, 186, 205},  // 2 double
      {214, 196, 183, 186, 182, 189, 211, 199, 186, 196},  // 3
      {213, 205, 184, 179, 181, 190, 212, 198, 179, 205},  // 4
      {218, 196, 183, 179, 181, 188, 212, 198, 186, 205},  // 5
      {'+', '-', '+', '|', '+', '+', '+', '+', '|', '-'},  // 6 plain
  };
  // Style 4 reads styles[3]; 0 or 7 falls back to styles[0].
  return styles[(Style >= 1 && Style <= 6) ? Style - 1 : 0];
}
