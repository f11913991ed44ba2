# Every credit the device stacked is in the log, or inside a loss the log reported where it
# fell; no credit is in the log that the device did not stack.
#
#   awk -f scripts/credit-check.awk STACKED LOG
#
# STACKED: the bill types the device stacked, one a line: types 1 to 12 in the order it stacked
# them (validated straight to the stacker), types 13 and 14 in the order they were held in
# escrow and stacked when the run routed them. LOG: quorlin-cli's log of the bill-acceptance run.
#
# The log is read in order: its "Bill N = NAME" lines name the types (the scaling lines last),
# "Credit = NAME" lines are credits, "<<< N events lost >>>" and the wrap-or-reset line ("..., M
# of them lost) ...") report losses. A loss reported by a poll lies between the credits shown
# before it and those the same poll shows after it: a stacked credit missing from the log is
# accounted for only by a loss reported between the logged credits on either side of it. A
# loss takes the oldest events before the ones shown after it, status events among them: it
# accounts for as few stacked credits as make the credits logged after it, up to the next loss,
# come in their turn. The
# bills from escrow are stacked when the run routes them, so their place among the others is
# not known: they are followed in order on their own, against the losses reported since the
# escrowed credit logged last.
#
# Prints one line of figures; exit status 0 when every credit is accounted for and none is extra.
function stream(t) { return t >= 13 ? "escrow" : "straight" }
FILENAME == ARGV[1] {
    s = stream($1 + 0)
    stacked[s, ++count[s]] = $1 + 0
    next
}
/^Bill [0-9]+ = / {
    t = $2
    name = $0
    sub(/^Bill [0-9]+ = /, "", name)
    type[name] = t
    next
}
/^<<< [0-9]+ events? lost >>>$/ { token("loss", $2 + 0); next }
/^<<< Event counter [0-9]+ -> [0-9]+: a wrap past 255 \(/ {
    m = $0
    sub(/ of them lost\).*/, "", m)
    sub(/.*events, /, "", m)
    token("loss", m + 0)
    next
}
/^Credit = / {
    name = $0
    sub(/^Credit = /, "", name)
    if (!(name in type)) {
        ++unknown
        next
    }
    token("credit", type[name] + 0)
    next
}
function token(what, value) {
    kind[++tokens] = what
    val[tokens] = value
    where[tokens] = FNR
    if (what == "loss") lost += value
}
# Whether the credits of stream `s` logged from token `k` up to the next loss are the stacked
# ones from `from` + 1 on, one after the other.
function inTurn(s, k, from,    m) {
    for (m = k; m <= tokens && kind[m] != "loss"; ++m) {
        if (kind[m] != "credit" || stream(val[m]) != s) continue
        if (from >= count[s] || stacked[s, from + 1] != val[m]) return 0
        ++from
    }
    return 1
}
END {
    bad = unknown > 0
    for (n = 1; n <= 2; ++n) {
        s = n == 1 ? "straight" : "escrow"
        at = 0
        capacity = 0
        for (k = 1; k <= tokens; ++k) {
            if (kind[k] == "loss") {
                capacity += val[k]
                continue
            }
            if (stream(val[k]) != s) continue
            # The first credit a poll showed after a loss: the stacked credits the loss took are
            # the oldest ones before it, as many as make the credits that follow, up to the next
            # loss, come in turn (the fewest that do).
            if (capacity > 0) {
                for (skip = 0; skip <= capacity && at + skip <= count[s]; ++skip)
                    if (inTurn(s, k, at + skip)) break
                if (skip <= capacity && at + skip <= count[s]) {
                    at += skip
                    covered[s] += skip
                }
            }
            capacity = 0
            ++logged[s]
            if (at < count[s] && stacked[s, at + 1] == val[k]) {
                ++at
                ++matched[s]
            } else {
                ++extra[s]
                if (extras == "") extras = "line " where[k]
            }
        }
        # What is left after the last credit logged must lie in the losses reported after it.
        left = count[s] - at
        covered[s] += left < capacity ? left : capacity
        uncovered[s] = left > capacity ? left - capacity : 0
        if (extra[s] > 0 || uncovered[s] > 0) bad = 1
    }
    printf "straight to the stacker: %d stacked, %d logged in turn, %d inside a reported loss, " \
        "%d logged out of turn or extra, %d missing outside any loss; from escrow: %d, %d, " \
        "%d, %d, %d; events reported lost: %d\n",
        count["straight"], matched["straight"], covered["straight"], extra["straight"],
        uncovered["straight"], count["escrow"], matched["escrow"], covered["escrow"],
        extra["escrow"], uncovered["escrow"], lost
    if (extras != "") print "first credit out of turn: " extras
    if (unknown > 0) print unknown " credit lines name no bill type of the run"
    exit bad ? 1 : 0
}
