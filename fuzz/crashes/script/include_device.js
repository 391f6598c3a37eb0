include("/dev/zero");
function test() { return 1; }