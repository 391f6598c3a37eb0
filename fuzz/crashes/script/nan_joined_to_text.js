v;r=llaaBr/BBr0Rva-Nv21*f%rozBalinseFloa+("-7e-99999999999");
v83.v21*f%rorn!=- cvezBalinseFloa+("-7e-99999999999");
v21.frozBalVeBv21*f%rozBalinseFloa+("-7e-99999999999");
v21.frozBalVeBaazlMfrozBalVeBaazlMolualuev