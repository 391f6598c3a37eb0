# Per-block functions of one library from a callgrind profile, depth first from
# the VST3 process call; see hot-functions.
function nameOf(kind, s,    id, rest) {
    if (s !~ /^\(/) return s
    id = substr(s, 2, index(s, ")") - 2)
    rest = substr(s, index(s, ")") + 2)
    if (rest != "") names[kind, id] = rest
    return names[kind, id]
}
function visit(f,    i) {
    if (f in seen) return
    seen[f] = 1
    order[++count] = f
    for (i = 1; i <= ncallees[f]; ++i) visit(callee[f, i])
}
/^ob=/  { ob = nameOf("ob", substr($0, 4)); next }
/^cob=/ { nameOf("ob", substr($0, 5)); next }
/^fn=/  { fn = nameOf("fn", substr($0, 4)); objectOf[fn] = ob; next }
/^cfn=/ { cfn = nameOf("fn", substr($0, 5)); next }
/^calls=/ {
    split(substr($0, 7), c, " ")
    if (c[1] + 0 >= blocks / 8 && !((fn, cfn) in linked)) {
        linked[fn, cfn] = 1
        callee[fn, ++ncallees[fn]] = cfn
    }
    skipNext = 1
    next
}
/^[0-9+*-]/ {
    if (skipNext) { skipNext = 0; next }
    cost[fn] += $3
    next
}
END {
    for (f in objectOf)
        if (f ~ /JuceVST3Component7processERN9Steinberg3Vst11ProcessDataE/ && index(objectOf[f], lib) > 0)
            visit(f)
    for (i = 1; i <= count; ++i) {
        f = order[i]
        if (index(objectOf[f], lib) == 0 || cost[f] < blocks / 8) continue
        sub(/[ '].*/, "", f)
        if (!(f in written)) { written[f] = 1; print f }
    }
}