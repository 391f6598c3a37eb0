var o = {};
inline function g() { return o; }
o.f = function() { return g(); };
o.f();
