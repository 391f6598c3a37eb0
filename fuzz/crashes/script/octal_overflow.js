var x = 017777777777777777777777777;
function test() { return x; }