var o = {};
o.x = o;
