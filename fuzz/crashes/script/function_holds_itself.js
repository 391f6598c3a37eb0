var f = function() { return 1; };
f.self = f;
