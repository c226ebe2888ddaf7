#!/bin/sh
# Keeps the manual page saying what the program says of itself: the template
# (as the ? prompt prints it), the --help text, the version, the exit statuses
# and every message text.
#
# Usage: check_docs.sh TARNWICK PAGE MESSAGES_HEADER
#   TARNWICK         the built binary
#   PAGE             the source of tarnwick.1
#   MESSAGES_HEADER  the header that holds every message and exit status
set -eu

bin=$1
page=$2
messages=$3
failures=0

problem() {
    printf 'check_docs: %s\n' "$*" >&2
    failures=$((failures + 1))
}
on_one_line() {
    tr '\n' ' ' <"$1" | sed 's/ $//'
}

# The page as plain text, one output line per input line:
# "SECTION<TAB>KIND<TAB>TEXT", where KIND is "tag" for the tag of a .TP
# paragraph and "text" for everything else.
plain_page() {
    awk '
    function unescape(s) {
        gsub(/\\f(\[[^]]*\]|\(..|.)/, "", s)
        gsub(/\\\(lq|\\\(rq|\\\(dq/, "\"", s)
        gsub(/\\\(aq/, "\047", s)
        gsub(/\\\(ga/, "`", s)
        gsub(/\\\(ti/, "~", s)
        gsub(/\\\(ha/, "^", s)
        gsub(/\\\(mi|\\-/, "-", s)
        gsub(/\\\(bu/, "*", s)
        gsub(/\\[&%:]/, "", s)
        gsub(/\\ /, " ", s)
        gsub(/\\e/, "\\", s)
        return s
    }
    # Splits the arguments of a macro line into args[1..n], honouring quotes.
    function split_args(s, args,    n, c, word, quoted, started) {
        n = 0; word = ""; quoted = 0; started = 0
        while (length(s) > 0) {
            c = substr(s, 1, 1); s = substr(s, 2)
            if (c == "\"") { quoted = !quoted; started = 1; continue }
            if (c == " " && !quoted) {
                if (started) { args[++n] = word; word = ""; started = 0 }
                continue
            }
            word = word c; started = 1
        }
        if (started) args[++n] = word
        return n
    }
    BEGIN { section = ""; next_is_tag = 0 }
    /^\.\\"/ { next }
    {
        line = $0
        text = ""
        is_text = 1
        if (line ~ /^\./) {
            macro = line; sub(/[ \t].*/, "", macro); macro = substr(macro, 2)
            rest = line; if (!sub(/^[^ \t]*[ \t]+/, "", rest)) rest = ""
            n = split_args(rest, args)
            if (macro == "B" || macro == "I" || macro == "SH" || macro == "SS" || macro == "SM" || macro == "SB") {
                for (i = 1; i <= n; i++) text = text (i > 1 ? " " : "") args[i]
            } else if (macro ~ /^(BR|RB|BI|IB|IR|RI)$/) {
                for (i = 1; i <= n; i++) text = text args[i]
            } else {
                is_text = 0
            }
            if (macro == "SH") { section = unescape(text); next }
            if (macro == "TP") { next_is_tag = 1; next }
        } else {
            text = line
        }
        if (!is_text) next
        kind = next_is_tag ? "tag" : "text"
        next_is_tag = 0
        print section "\t" kind "\t" unescape(text)
    }
    ' "$1"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

plain_page "$page" >"$tmp/page"
cut -f3 "$tmp/page" >"$tmp/page_text"
# Tags of one section of the page.
tags() {
    awk -F '\t' -v s="$1" '$1 == s && $2 == "tag" { print $3 }' "$tmp/page"
}
tags ARGUMENTS >"$tmp/argument_tags"
# The words of those tags: "--help, -h" gives --help and -h.
awk '{ n = split($0, words, /, | \| /); for (i = 1; i <= n; i++) print words[i] }' \
    "$tmp/argument_tags" >"$tmp/argument_words"
tags "EXIT STATUS" | sort -n >"$tmp/page_statuses"
awk -F '\t' '$1 == "SYNOPSIS" { print $3 }' "$tmp/page" >"$tmp/synopsis"

if ! "$bin" --help >"$tmp/help"; then problem "--help did not exit with status 0"; fi
if [ ! -s "$tmp/help" ]; then problem "--help printed nothing"; fi

# The template, as the program prints it when it asks for its arguments.
template=$(printf '' | "$bin" '?' 2>/dev/null | sed -n '1s/: $//p') || :
case $template in
'' | *[!A-Z0-9=/,]*) problem "the ? prompt gave no template: '$template'" ;;
esac

# The synopsis: the same words in --help, the page and the program.
if [ "$(sed -n 1p "$tmp/help")" != "Usage: tarnwick $template" ]; then
    problem "--help does not begin with 'Usage: tarnwick $template'"
fi
if ! grep -qxF "tarnwick $template" "$tmp/synopsis"; then
    problem "the SYNOPSIS of $page lacks 'tarnwick $template'"
fi

# Every item of the template, with its aliases, in both.
for item in $(printf '%s\n' "$template" | tr ',' ' '); do
    words=${item%%/*}
    if ! grep -q "^  $words " "$tmp/help"; then
        problem "--help does not describe $words"
    fi
    if ! grep -qxF "$words" "$tmp/argument_tags"; then
        problem "ARGUMENTS of $page has no entry $words"
    fi
    for word in $(printf '%s\n' "$words" | tr '=' ' '); do
        if ! grep -qw -- "$word" "$tmp/page_text"; then problem "$page never names $word"; fi
    done
done

# Everything --help lists is explained in the page's ARGUMENTS.
grep '^  [^ ][^ ]*,\{0,1\}  ' "$tmp/help" | awk '{ sub(/,$/, "", $1); print $1 }' >"$tmp/help_items"
while read -r word; do
    if ! grep -qxF -- "$word" "$tmp/argument_words"; then
        problem "--help lists $word, which ARGUMENTS of $page does not explain"
    fi
done <"$tmp/help_items"

# The examples of --help appear as examples in the page.
grep '^  tarnwick ' "$tmp/help" | sed 's/^  //' >"$tmp/help_examples"
if [ ! -s "$tmp/help_examples" ]; then problem "--help shows no example"; fi
while read -r example; do
    if ! grep -qxF -- "\$ $example" "$tmp/page_text"; then
        problem "the example '$example' of --help is not in $page"
    fi
done <"$tmp/help_examples"

# Exit statuses: the same set in --help, the page and the program's enum.
sed -n '/^Exit status:/,/^$/p' "$tmp/help" | sed 's/^Exit status://' |
    grep -oE '(^|[ (])[0-9]+' | tr -d ' (' | sort -n >"$tmp/help_statuses"
sed -n '/enum class Status/,/};/p' "$messages" | grep -o '= *[0-9][0-9]*' |
    tr -d '= ' | sort -n >"$tmp/statuses"
if [ ! -s "$tmp/statuses" ]; then problem "no exit status found in $messages"; fi
if ! cmp -s "$tmp/statuses" "$tmp/help_statuses"; then
    problem "--help gives the exit statuses $(on_one_line "$tmp/help_statuses"), the program $(on_one_line "$tmp/statuses")"
fi
if ! cmp -s "$tmp/statuses" "$tmp/page_statuses"; then
    problem "EXIT STATUS of $page gives $(on_one_line "$tmp/page_statuses"), the program $(on_one_line "$tmp/statuses")"
fi

# Every piece of message text, in DIAGNOSTICS.
awk -F '\t' '$1 == "DIAGNOSTICS" { print $3 }' "$tmp/page" >"$tmp/diagnostics"
sed -n '/^namespace msg {/,/^} \/\/ namespace msg/p' "$messages" | sed 's://.*$::' | grep -o '"[^"]*"' | sed 's/^"//; s/"$//; s/\\n//g; s/^ *//; s/ *$//' |
    awk 'length($0) >= 4' >"$tmp/message_pieces"
if [ ! -s "$tmp/message_pieces" ]; then problem "no message found in $messages"; fi
while IFS= read -r piece; do
    if ! grep -qF -- "$piece" "$tmp/diagnostics"; then
        problem "DIAGNOSTICS of $page lacks the message text '$piece'"
    fi
done <"$tmp/message_pieces"

# The version: the page's header and its --version text match the program's.
version=$("$bin" --version) || problem "--version did not exit with status 0"
th_version=$(sed -n 's/^\.TH [^ ]* [^ ]* [^ ]* "\([^"]*\)".*/\1/p' "$page")
case $version in
"$th_version "* | "$th_version") ;;
*) problem "the header of $page says '$th_version', --version '$version'" ;;
esac
if ! grep -qF -- "$version" "$tmp/page_text"; then
    problem "$page does not give the --version text '$version'"
fi

if [ "$failures" -ne 0 ]; then
    printf 'check_docs: %d problem(s)\n' "$failures" >&2
    exit 1
fi
printf 'check_docs: --help, %s and the program agree\n' "${page##*/}"
