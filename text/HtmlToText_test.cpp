/*
 * Runs small HTML inputs through HtmlToText and compares the complete output, one group of
 * rendering rules per row.
 */
#include "text/HtmlToText.h"

#include <gtest/gtest.h>

namespace {

TEST(HtmlToText, RendersTheTextOnly) {
  struct Case {
    std::string In, Want;
  };
  // Want leaves out the final CR LF, which the loop adds for every row. In the table row, "a b"
  // shows that the first cell gets no leading blank, and the second <tr> starts a line without a
  // blank line before it.
  const Case cases[] = {
      {"<html><head><title>T</title><style>p{x:y}</style></head><body><p>One  paragraph\nover lines.</p>"
       "<p>Two</p></body></html>",
       "One paragraph over lines.\r\n\r\nTwo"},
      {"a<br>b<BR/>c", "a\r\nb\r\nc"},
      {"See <a href=\"https://example.org/x\">the page</a>.", "See the page <https://example.org/x>."},
      {"<a href='https://e.org'>https://e.org</a>", "https://e.org"},
      {"Fish &amp; chips &lt;3 &euro;5 &#228;&#xF6; &nbsp;&bogus;", "Fish & chips <3 \xE2\x82\xAC" "5 \xC3\xA4\xC3\xB6 \xC2\xA0&bogus;"},
      {"<ul><li>one</li><li>two</li></ul>", "* one\r\n* two"},
      {"<pre>  keep\n    this</pre>", "  keep\r\n    this"},
      {"x<!-- <p>hidden</p> -->y<script>alert(1)</script>z", "xyz"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\r\nc"},
      {"broken <b", "broken"},
      {"&&&& &amp", "&&&& &amp"},
      {"a<SCRIPT>x</scriptx></Script>b", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlToText(c.In), c.Want + "\r\n") << "for " << c.In;
}

}  // namespace
