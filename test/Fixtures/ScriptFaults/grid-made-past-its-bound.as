// where: setupOrganelles
// expect: [SCRIPT][EXCEPTION] Too large grid size
    grid<int> cells(65536, 65536);
    cells[5000, 5000] = 7;
