var a = [];
a.push(a);
