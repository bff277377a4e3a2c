// Colouring of GraphQL documents in the query editor, one line at a time:
// keywords, variables, directives, strings, numbers and comments in the
// colours of the chosen code theme. A line is read on its own (a block
// string spanning lines is coloured line by line as far as its quotes go).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "common/labels.hpp"
#include "ui/toolkit/editor.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::graphql_view {

class GraphQLHighlighter final : public LineHighlighter {
public:
    // `theme` is a named theme (MatchAppearance resolved first).
    explicit GraphQLHighlighter(CodeTheme theme);
    void highlight_line(std::size_t line, std::string_view text, std::vector<HighlightSpan>& out) const override;

private:
    Color keyword_, variable_, string_, number_, comment_;
};

// One highlighter per theme, shared, so that the editor keeps its colouring
// between redraws.
HighlighterRef graphql_highlighter(CodeTheme theme);

}  // namespace corvane_client::ui::views::graphql_view
