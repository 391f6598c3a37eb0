var x = 1e99999999999999999999;
var y = 1e-99999999999999;
function test() { return x + y; }