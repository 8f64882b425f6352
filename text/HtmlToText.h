// A plain-text rendering of an HTML mail, for mail that comes without a
// text/plain part: paragraphs, headings, list items and table rows become
// lines of their own (a paragraph one line, as FTN readers wrap it), <br>
// breaks a line, a link shows as its text followed by its address in angle
// brackets, <pre> keeps its lines, entities are decoded, and no tag, script,
// style or comment is left in the text.
#pragma once

#include <string>
#include <string_view>

// HTML in UTF-8 to UTF-8 text, every line ended by CR LF.
std::string HtmlToText(std::string_view html);
