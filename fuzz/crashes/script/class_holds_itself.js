String.f = String;
