var a = [];
var b = [a];
a.push(b);
var o = {list: a};
