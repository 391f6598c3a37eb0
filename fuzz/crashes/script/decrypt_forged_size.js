var t = "-8.AAAA".decrypt("key");
function test() { return t; }