// where: setupOrganelles
// expect: [SCRIPT][EXCEPTION] Index out of bounds
    array<int> numbers = {1, 2, 3};
    numbers.sortDesc(4294967295, 2);
