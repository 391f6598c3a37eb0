var a = parseFloat("1e99999999999");
var b = Integer.parseFloat("-7e-99999999999");
