// Comparing what tavel printed or wrote with what a test expects.
#pragma once

#include <string>

// Whether `part` occurs anywhere in `text`.
bool Contains(const std::string& text, const std::string& part);

// A generated page with the time in its footer ("Generated from doc.taveldoc
// on ...", "Generated on ...") replaced by TIME: the time changes from run to
// run, the tests compare the rest.
std::string MaskTime(const std::string& page);
