// The help window of the Qt backend: one per help folder, with its contents, keyword index
// and the page.
#pragma once
#include <string>

// Shows the folder's help window on its contents (index false) or keyword index (with
// `keyword_utf8` typed in), at `page` when given; returns the page shown, relative to the folder.
std::string UiQtShowHelp(const std::string& folder, const std::string& page, const std::string& keyword_utf8,
                         bool index);
