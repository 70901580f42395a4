"""Box-counting (fractal) dimension of numpy arrays, in 2-D and 3-D."""

import os
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

class GridmereWarning(UserWarning): ...

def read_mask(path: _Path,
              background: str = ...,
              edge: bool = ...,
              threshold: Union[None, str, int, float] = ...,
              foreground: str = ...,
              alpha: bool = ...,
              stack: bool = ...) -> npt.NDArray[np.bool_]: ...

def read_image(path: _Path, stack: bool = ...) -> npt.NDArray[Any]: ...

def threshold(image: npt.ArrayLike,
              rule: Union[str, int, float] = ...,
              foreground: str = ...,
              alpha: bool = ...) -> Tuple[npt.NDArray[np.bool_], Union[int, float]]: ...

def counts(mask: npt.ArrayLike, edge: bool = ...) -> npt.NDArray[np.int64]: ...

def dimension(mask: npt.ArrayLike, start: int = ..., end: int = ...,
              edge: bool = ...) -> float: ...

def grid_counts(mask: npt.ArrayLike,
                sides: Union[None, str, Sequence[int]] = ...,
                grid: str = ...,
                lacunarity: bool = ...,
                threads: Optional[int] = ...,
                edge: bool = ...) -> Dict[str, npt.NDArray[np.generic]]: ...

def surface_counts(array: npt.ArrayLike,
                   method: str = ...,
                   levels: Union[None, str, float] = ...,
                   sides: Union[None, str, Sequence[int]] = ...,
                   grid: str = ...,
                   threads: Optional[int] = ...) -> Dict[str, npt.NDArray[np.generic]]: ...

def variogram(array: npt.ArrayLike,
              p: int = ...,
              lags: Union[None, str, Sequence[int]] = ...,
              threads: Optional[int] = ...) -> Dict[str, npt.NDArray[np.generic]]: ...

def object_counts(labels_or_mask: npt.ArrayLike,
                  connectivity: Optional[int] = ...,
                  sides: Union[None, str, Sequence[int]] = ...,
                  grid: str = ...,
                  threads: Optional[int] = ...) -> Dict[str, npt.NDArray[np.generic]]: ...

class FitResult:
    dimension: float
    intercept: float
    r_squared: float
    standard_error: float
    low: float
    high: float
    t: float
    points: int
    start: int
    end: int
    min_side: int
    max_side: int
    local_slopes: npt.NDArray[np.float64]

def fit(table_or_counts: Union[npt.ArrayLike, Mapping[str, npt.ArrayLike], Any],
        start: Optional[int] = ...,
        end: Optional[int] = ...,
        auto: bool = ...,
        min_side: Optional[int] = ...,
        max_side: Optional[int] = ...) -> FitResult: ...

def spectrum(array: npt.ArrayLike,
             q: Union[None, float, Sequence[float]] = ...,
             sides: Union[None, str, Sequence[int]] = ...,
             weights: Optional[str] = ...,
             threads: Optional[int] = ...) -> Dict[str, npt.NDArray[np.float64]]: ...

def sandbox(array: npt.ArrayLike,
            sides: Union[None, str, Sequence[int]] = ...,
            weights: Optional[str] = ...,
            threads: Optional[int] = ...) -> Dict[str, npt.NDArray[np.generic]]: ...

def mass_radius(array: npt.ArrayLike,
                sides: Union[None, str, Sequence[int]] = ...,
                centre: Optional[Sequence[int]] = ...,
                weights: Optional[str] = ...) -> Dict[str, object]: ...

def partial_counts(tile: object,
                   origin: Sequence[int],
                   shape: Sequence[int],
                   sides: Union[None, str, Sequence[int]] = ...,
                   grid: str = ...,
                   lacunarity: bool = ...,
                   size: Optional[Sequence[int]] = ...,
                   positions: int = ...,
                   threads: Optional[int] = ...,
                   masses: bool = ...,
                   weights: Optional[str] = ...) -> bytes: ...
def merge(partials: Sequence[bytes],
          partial: bool = ...,
          spectrum: bool = ...,
          q: object = ...) -> Union[Dict[str, np.ndarray], bytes]: ...
def dask_counts(array: object,
                sides: Union[None, str, Sequence[int]] = ...,
                grid: str = ...,
                lacunarity: bool = ...,
                positions: int = ...,
                keep_pages: bool = ...) -> Dict[str, np.ndarray]: ...

CSV_FIELDS: Tuple[str, ...]

def measure(items: Sequence[Union[str, bytes, os.PathLike[str], os.PathLike[bytes], npt.ArrayLike]],
            background: str = ...,
            edge: bool = ...,
            sides: Union[None, str, Sequence[int]] = ...,
            grid: str = ...,
            start: Optional[int] = ...,
            end: Optional[int] = ...,
            auto: Optional[bool] = ...,
            min_side: Optional[int] = ...,
            max_side: Optional[int] = ...,
            threads: Optional[int] = ...,
            errors: str = ...,
            as_frame: bool = ...,
            threshold: Union[None, str, float] = ...,
            foreground: str = ...,
            alpha: bool = ...,
            stack: bool = ...,
            objects: bool = ...,
            labels: bool = ...,
            connectivity: Optional[int] = ...,
            surface: Optional[str] = ...,
            levels: Union[None, str, float] = ...) -> Union[List[Dict[str, Any]], Any]: ...

def csv_text(rows: Sequence[Mapping[str, Any]], header: bool = ...) -> str: ...
