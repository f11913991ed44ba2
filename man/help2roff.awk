# Places a program's --help text into its hand-written man page template, so that the page's
# synopsis, options and other tables are the program's own words.
#
#   awk -v prog=NAME -v version=V -v date=YYYY-MM-DD [-v strict=1] -f help2roff.awk HELP TEMPLATE
#
# The help is read as blocks: the usage lines, paragraphs of text, headings (an unindented line
# ending in ':' that starts a block) and tables (indented lines: an entry's term, then its
# description from the column most entries use, continued on lines indented deeper).
#
# Template lines that are one of these are replaced:
#   @SYNOPSIS@      the usage lines
#   @DESCRIPTION@   the paragraphs before the first table or heading
#   @OPTIONS@       the rest of the text before the first heading, and every section whose
#                   table holds options (its heading is left out)
#   @SECTION Text@  the section whose heading starts with Text (the heading is kept as a
#                   paragraph unless it is Text alone)
# and @VERSION@, @DATE@, @PROG@ anywhere. Help text that no placeholder takes goes at the end of
# the options with a warning; with strict=1 it is an error instead, as is a section not found.
# The output is the page, on standard output.

function trim(s) {
    sub(/^[ \t]+/, "", s)
    sub(/[ \t]+$/, "", s)
    return s
}

function indent_of(s) {
    match(s, /^ */)
    return RLENGTH
}

# Roff escapes: backslashes, and a '-' that starts a word is a minus sign (an option), while one
# inside a word stays a hyphen.
function esc(s,    out, i, c, prev) {
    gsub(/\\/, "\\e", s)
    out = ""
    prev = " "
    for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "-" && index(" ([{'\"=|,/-", prev) > 0) out = out "\\-"
        else out = out c
        prev = c
    }
    return out
}

function line_start(s) {
    if (s ~ /^[.']/) return "\\&" s
    return s
}

# Text of a description: escaped, with the options it names in bold.
function prose(s) {
    s = esc(s)
    gsub(/\\-\\-[A-Za-z0-9][A-Za-z0-9-]*/, "\\fB&\\fR", s)
    return line_start(s)
}

# One word of a synopsis or a term: options and the program (or a control line's command) in
# bold, placeholders (NAME, 0|1, options) in italics, the rest as it is.
function word(w, bold,    lead, trail, core, name, value) {
    lead = ""
    trail = ""
    while (w != "" && index("[(\"'{", substr(w, 1, 1)) > 0) {
        lead = lead substr(w, 1, 1)
        w = substr(w, 2)
    }
    while (w != "" && index("])\"'},.;", substr(w, length(w), 1)) > 0) {
        trail = substr(w, length(w), 1) trail
        w = substr(w, 1, length(w) - 1)
    }
    core = w
    if (core == "") return esc(lead trail)
    if (core ~ /^-/) {
        if (match(core, /\[?=/)) {
            name = substr(core, 1, RSTART - 1)
            value = substr(core, RSTART + RLENGTH)
            return esc(lead) "\\fB" esc(name) "\\fR" esc(substr(core, RSTART, RLENGTH)) \
                   "\\fI" esc(placeholder(value)) "\\fR" esc(trail)
        }
        return esc(lead) "\\fB" esc(core) "\\fR" esc(trail)
    }
    if (bold || core == prog) return esc(lead) "\\fB" esc(core) "\\fR" esc(trail)
    if (core ~ /^<.*>$/ || core == "options" || (core ~ /^[A-Z0-9_|.]+$/ && core ~ /[A-Z0-9|]/))
        return esc(lead) "\\fI" esc(placeholder(core)) "\\fR" esc(trail)
    return esc(lead core trail)
}

function placeholder(s) {
    if (s ~ /^<.*>$/) return substr(s, 2, length(s) - 2)
    return s
}

# Words inside brackets are kept on one line: "[--baud RATE]" never breaks before RATE.
function words(s, first_bold,    n, parts, i, out, depth, t) {
    n = split(trim(s), parts, / +/)
    out = ""
    depth = 0
    for (i = 1; i <= n; i++) {
        if (i > 1) out = out (depth > 0 ? "\\ " : " ")
        out = out word(parts[i], first_bold && i == 1)
        t = parts[i]
        depth += gsub(/\[/, "", t) - gsub(/\]/, "", t)
    }
    return line_start(out)
}

# One form of the synopsis, its lines hanging under the program name.
function synopsis(form,    rest) {
    rest = trim(form)
    if (index(rest, prog) == 1) rest = trim(substr(rest, length(prog) + 1))
    print ".SY " esc(prog)
    if (rest != "") print words(rest, 0)
    print ".YS"
}

# --- reading the help ---------------------------------------------------------------------------

function add_block(type, term, text) {
    nb++
    btype[nb] = type
    bterm[nb] = term
    btext[nb] = text
    bsect[nb] = nsect
    bused[nb] = 0
    return nb
}

function flush_table(    i, m, col, best, k, cnt, line, gap, t, d, last) {
    if (ntab == 0) return
    m = 1000
    for (i = 1; i <= ntab; i++) if (indent_of(tab[i]) < m) m = indent_of(tab[i])
    # The description column: where most entries' descriptions start.
    split("", cnt)
    best = 0
    col = 0
    for (i = 1; i <= ntab; i++) {
        if (indent_of(tab[i]) != m) continue
        line = substr(tab[i], m + 1)
        if (match(line, /[^ ]  +[^ ]/)) {
            k = m + RSTART + RLENGTH - 1
            cnt[k]++
            if (cnt[k] > best) { best = cnt[k]; col = k }
        }
    }
    last = 0
    for (i = 1; i <= ntab; i++) {
        line = tab[i]
        if (indent_of(line) > m && last > 0) {
            btext[last] = btext[last] (btext[last] == "" ? "" : " ") trim(line)
            continue
        }
        t = trim(line)
        d = ""
        if (col > 0 && length(line) >= col && substr(line, col - 1, 1) == " " &&
            substr(line, col, 1) != " " && trim(substr(line, 1, col - 1)) != "") {
            t = trim(substr(line, 1, col - 1))
            d = trim(substr(line, col))
        } else if (match(t, /  +/)) {
            d = trim(substr(t, RSTART))
            t = substr(t, 1, RSTART - 1)
        }
        last = add_block("entry", t, d)
    }
    ntab = 0
}

function flush_para() {
    if (para != "") add_block("para", "", para)
    para = ""
}

function parse_help(    i, t, form, pat) {
    pat = prog
    gsub(/\./, "\\.", pat)
    # A program that names itself by the path it was started from is named by its name.
    for (i = 1; i <= nh; i++) gsub("[^ \t\"'(]*/" pat, prog, help[i])
    i = 1
    while (i <= nh && trim(help[i]) == "") i++
    nforms = 0
    if (i <= nh && help[i] ~ /^[Uu]sage:/) {
        t = help[i]
        sub(/^[Uu]sage:[ \t]*/, "", t)
        forms[++nforms] = t
        for (i++; i <= nh && help[i] ~ /^[ \t]+[^ \t]/; i++) {
            t = trim(help[i])
            sub(/^or:[ \t]*/, "", t)
            if (t ~ ("^" pat "( |$)")) forms[++nforms] = t
            else forms[nforms] = forms[nforms] " " t
        }
    }
    nsect = 0
    ntab = 0
    para = ""
    starts = 1
    for (; i <= nh; i++) {
        t = help[i]
        if (trim(t) == "") {
            flush_table()
            flush_para()
            starts = 1
            continue
        }
        if (t ~ /^[ \t]/) {
            flush_para()
            tab[++ntab] = t
        } else if (starts && t ~ /:[ \t]*$/) {
            flush_table()
            nsect++
            sect_head[nsect] = trim(t)
            add_block("head", "", trim(t))
        } else {
            flush_table()
            para = para (para == "" ? "" : " ") trim(t)
        }
        starts = 0
    }
    flush_table()
    flush_para()
}

# --- placing it ---------------------------------------------------------------------------------

function emit(i, keep_head,    h) {
    bused[i] = 1
    if (btype[i] == "para") {
        print ".PP"
        print prose(btext[i])
    } else if (btype[i] == "entry") {
        print ".TP"
        print words(bterm[i], bterm[i] !~ /^-/)
        if (btext[i] != "") print prose(btext[i])
    } else if (keep_head) {
        print ".PP"
        print prose(btext[i])
    }
}

function is_option_section(s,    i, opts, others) {
    opts = 0
    others = 0
    for (i = 1; i <= nb; i++) {
        if (bsect[i] != s || btype[i] != "entry") continue
        if (bterm[i] ~ /^-/) opts++
        else others++
    }
    return opts > 0 && opts >= others
}

function place_description(    i) {
    for (i = 1; i <= nb && bsect[i] == 0 && btype[i] == "para"; i++) emit(i, 0)
}

function place_options(    i, h) {
    for (i = 1; i <= nb; i++) {
        if (bused[i]) continue
        if (bsect[i] == 0 || is_option_section(bsect[i])) emit(i, 0)
    }
    # Whatever the template did not place, so that nothing of the help is lost.
    for (i = 1; i <= nb; i++) {
        if (bused[i] || placed_later[bsect[i]]) continue
        if (btype[i] == "head") {
            h = btext[i]
            sub(/:$/, "", h)
            print ".SS \"" esc(h) "\""
            bused[i] = 1
            problem("help section not placed in the page: '" btext[i] "'")
        } else {
            problem("help text not placed in the page: '" (btype[i] == "entry" ? bterm[i] : btext[i]) "'")
            emit(i, 0)
        }
    }
}

function find_section(prefix,    s) {
    for (s = 1; s <= nsect; s++) if (index(sect_head[s], prefix) == 1) return s
    return 0
}

function place_section(prefix,    s, i, h) {
    s = find_section(prefix)
    if (s == 0) {
        problem("the help has no section '" prefix "'")
        return
    }
    for (i = 1; i <= nb; i++) {
        if (bsect[i] != s || bused[i]) continue
        h = btext[i]
        sub(/:$/, "", h)
        emit(i, btype[i] == "head" && h != prefix)
    }
}

function problem(message) {
    printf "%s: %s\n", prog, message > "/dev/stderr"
    problems++
}

FILENAME == ARGV[1] { help[++nh] = $0; next }
{ tmpl[++nt] = $0 }

END {
    parse_help()
    if (nforms == 0) problem("the help has no usage line")
    # Sections named in the template are placed there, not among the options.
    for (k = 1; k <= nt; k++) {
        if (tmpl[k] ~ /^@SECTION .*@$/) {
            name = substr(tmpl[k], 10, length(tmpl[k]) - 10)
            s = find_section(name)
            if (s > 0) placed_later[s] = 1
        }
    }
    for (k = 1; k <= nt; k++) {
        line = tmpl[k]
        if (line == "@SYNOPSIS@") {
            for (f = 1; f <= nforms; f++) synopsis(forms[f])
        } else if (line == "@DESCRIPTION@") {
            place_description()
        } else if (line == "@OPTIONS@") {
            place_options()
        } else if (line ~ /^@SECTION .*@$/) {
            place_section(substr(line, 10, length(line) - 10))
        } else {
            gsub(/@VERSION@/, version, line)
            gsub(/@DATE@/, date, line)
            gsub(/@PROG@/, prog, line)
            print line
        }
    }
    for (i = 1; i <= nb; i++) {
        if (!bused[i]) problem("help text not placed in the page: '" (btype[i] == "entry" ? bterm[i] : btext[i]) "'")
    }
    if (strict && problems > 0) exit 1
}
